/*
 * Builds CSV text in one growing string. Every value passes through field, which puts a comma
 * before each field after the first in a row and quotes text holding a separator. end_row closes
 * the line. The constructor writes the header through the same path and then zeroes the row count.
 */
#include "core/csvwriter.h"

#include <fmt/format.h>
#include <cmath>
#include <limits>

namespace veltrane {

CsvWriter::CsvWriter(std::initializer_list<std::string_view> header) {
    for (std::string_view name : header)
        *this << name;
    end_row();
    // end_row counted the header, so the count is reset and rows() counts data rows only.
    m_rows = 0;
}

std::string CsvWriter::number(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    // fmt ignores the locale unless asked, and prints the shortest text that
    // reads back as the same double.
    return fmt::format("{}", value);
}

double unfloored_level(double level_db, double floor_db) {
    constexpr double kTolerance_db = 0.001;
    // Example: with floor_db -120, a level of -119.9995 gives -inf, while -119.998 is kept.
    return level_db <= floor_db + kTolerance_db ? -std::numeric_limits<double>::infinity() : level_db;
}

void CsvWriter::separate() {
    if (m_row_open)
        m_text += ',';
    m_row_open = true;
}

void CsvWriter::field(std::string_view text) {
    separate();
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        m_text += text;
        return;
    }
    m_text += '"';
    for (char c : text) {
        // Quotes inside are doubled: a"b is written as "a""b".
        if (c == '"')
            m_text += '"';
        m_text += c;
    }
    m_text += '"';
}

CsvWriter& CsvWriter::operator<<(double value) {
    field(number(value));
    return *this;
}

CsvWriter& CsvWriter::operator<<(int value) {
    field(std::to_string(value));
    return *this;
}

CsvWriter& CsvWriter::operator<<(std::string_view text) {
    field(text);
    return *this;
}

CsvWriter& CsvWriter::operator<<(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    field(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return *this;
}

CsvWriter& CsvWriter::empty() {
    // Writes only the separator, so a missing middle value reads 1,,3.
    separate();
    return *this;
}

void CsvWriter::end_row() {
    m_text += '\n';
    m_row_open = false;
    ++m_rows;
}

}  // namespace veltrane
