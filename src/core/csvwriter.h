#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include <QString>

namespace veltrane {

// Comma-separated values as measurement data is exchanged: a header row, one
// line per row ending in "\n", "." as the decimal point whatever the locale,
// every double in the shortest form that reads back exactly, non-finite
// values as "nan", "inf" and "-inf", an empty field for a missing value, and
// text quoted when it holds a comma, a quote or a line break.
class CsvWriter {
public:
    explicit CsvWriter(std::initializer_list<std::string_view> header);

    CsvWriter& operator<<(double value);
    CsvWriter& operator<<(int value);
    CsvWriter& operator<<(std::string_view text);
    CsvWriter& operator<<(const char* text) { return *this << std::string_view(text); }
    CsvWriter& operator<<(const QString& text);
    // A field without a value.
    CsvWriter& empty();
    // Closes the current row.
    void end_row();

    const std::string& text() const { return m_text; }
    // Data rows closed so far (the header not counted).
    std::size_t rows() const { return m_rows; }

    static std::string number(double value);

private:
    void separate();
    void field(std::string_view text);

    std::string m_text;
    std::size_t m_rows = 0;
    bool m_row_open = false;
};

// A level computed as 10 log10(power + floor) + offset never falls below
// floor_db = 10 log10(floor) + offset, a number that stands for "no power"
// and must not pass for a measurement: at the floor (within 0.001 dB, a
// power 36 dB below the floor) this gives -inf, otherwise the level. A
// floor_db of +inf, a weighting's null, makes every level -inf.
double unfloored_level(double level_db, double floor_db);

}  // namespace veltrane
