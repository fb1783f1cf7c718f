#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace veltrane::logging {

// A text sink that turns what is written to it into log records: trailing
// white space of the whole text goes, the rest is split into lines and each
// line, with its own trailing white space removed, becomes one record at the
// sink's level. Text of only white space logs nothing; an empty line between
// two others is an empty record.
class StreamToLogger {
public:
    StreamToLogger(std::shared_ptr<spdlog::logger> logger, spdlog::level::level_enum level);

    void write(std::string_view text);
    void flush() {}

    spdlog::logger& logger() const { return *m_logger; }
    spdlog::level::level_enum level() const { return m_level; }

private:
    std::shared_ptr<spdlog::logger> m_logger;
    spdlog::level::level_enum m_level;
};

}  // namespace veltrane::logging
