#pragma once

#include <exception>
#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace veltrane::logging {

// Thread contract: loggers may be used from any thread; the shared sink
// serialises records so lines never interleave. Audio callbacks never log.

// The named logger of one component. All loggers write into one shared
// distributing sink, so sinks added later (log file, console) also receive
// records of loggers created before them.
std::shared_ptr<spdlog::logger> get(const std::string& name);

// The sink every logger writes into; add or remove concrete sinks here.
std::shared_ptr<spdlog::sinks::dist_sink_mt> root_sink();

// "2024-01-31 17:05:09,123 INFO name: message", upper-case level names
// (DEBUG, INFO, WARNING, ERROR, CRITICAL).
std::unique_ptr<spdlog::formatter> make_formatter();

// Upper-case level name of the record format.
const char* level_name(spdlog::level::level_enum level);

// The failure's full text: its call trace where one was captured, then its
// kind and message.
std::string describe(const std::exception& e);
std::string describe_current_exception();

// Logs `message` at ERROR followed, on the next lines, by the failure's trace.
void log_with_trace(spdlog::logger& logger, const std::string& message, const std::exception& e);
// A failure carried across threads as one line: its message, or "unknown error".
std::string failure_text(const std::exception_ptr& failure);
// The same for a failure carried across threads (anything, not only an exception).
void log_with_trace(spdlog::logger& logger, const std::string& message, const std::exception_ptr& failure);

// File descriptor that receives the logging facility's own complaints (a sink
// that fails to write). Standard error by default; when standard error is
// redirected into the log, the saved original, so a failing sink never feeds
// its complaint back into itself.
void set_diagnostic_fd(int fd);
int diagnostic_fd();

}  // namespace veltrane::logging
