/*
 * Splits text into log records for one logger at one level. write() trims trailing white space
 * from the whole text and again from each line.
 */
#include "logging/streamtologger.h"

namespace veltrane::logging {

namespace {
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view rstrip(std::string_view s) {
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}
}  // namespace

StreamToLogger::StreamToLogger(std::shared_ptr<spdlog::logger> logger, spdlog::level::level_enum level)
    : m_logger(std::move(logger)), m_level(level) {}

void StreamToLogger::write(std::string_view text) {
    text = rstrip(text);
    while (!text.empty()) {
        // Lines end at LF, CR or CRLF.
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        std::string_view trimmed = rstrip(line);
        m_logger->log(m_level, spdlog::string_view_t(trimmed.data(), trimmed.size()));
        if (end == std::string_view::npos)
            break;
        std::size_t next = end + 1;
        // A CR followed directly by LF counts as one line end. So "a", CRLF, CRLF, "b" logs "a",
        // then an empty record, then "b".
        if (text[end] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        text.remove_prefix(next);
    }
}

}  // namespace veltrane::logging
