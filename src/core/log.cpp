/*
 * Sets up logging: named loggers that all feed one shared distributing sink, and a record format
 * that prints upper-case level names through a custom '*' flag. Also holds helpers that turn a
 * failure into text. Errors from a failing sink go straight to a raw file descriptor, at most once
 * a second, never through a logger. describe reads a call trace only from Error objects. The
 * exception_ptr overloads rethrow the failure to reach the object inside.
 */
#include "core/log.h"

#include <atomic>
#include <chrono>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <spdlog/details/fmt_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include "core/error.h"

namespace veltrane::logging {

namespace {
class LevelNameFlag : public spdlog::custom_flag_formatter {
public:
    // Appends the name level_name gives for the record's level, e.g. "WARNING" for spdlog's warn.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const char* name = level_name(msg.level);
        dest.append(name, name + std::char_traits<char>::length(name));
    }
    // The flag holds no state, so a clone is simply a new instance.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};
// Starts at 2, standard error. It is atomic so that set_diagnostic_fd and a sink error on another
// thread need no lock.
std::atomic<int> g_diagnostic_fd{2};

// Rate-limited: a sink that fails once usually fails for every record.
void report_sink_error(const std::string& what) {
    using clock = std::chrono::steady_clock;
    // Steady-clock ticks of the last report written; zero means none yet, so the first error is
    // always written.
    static std::atomic<clock::rep> last{0};
    auto now = clock::now().time_since_epoch().count();
    auto prev = last.load();
    // E.g. an error 0.4 s after the last report is dropped; one 1.2 s after is written and becomes
    // the new mark.
    if (prev != 0 &&
        now - prev < std::chrono::duration_cast<clock::duration>(std::chrono::seconds(1)).count())
        return;
    last.store(now);
    std::string line = "veltrane: logging failed: " + what + "\n";
#ifdef _WIN32
    (void)_write(g_diagnostic_fd.load(), line.data(), static_cast<unsigned>(line.size()));
#else
    (void)!::write(g_diagnostic_fd.load(), line.data(), line.size());
#endif
}
}  // namespace

void set_diagnostic_fd(int fd) {
    g_diagnostic_fd.store(fd);
}
int diagnostic_fd() {
    return g_diagnostic_fd.load();
}

const char* level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        // Trace has no name of its own and is printed as DEBUG.
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return "INFO";
        case spdlog::level::warn:
            return "WARNING";
        case spdlog::level::err:
            return "ERROR";
        case spdlog::level::critical:
            return "CRITICAL";
        default:
            return "NOTSET";
    }
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> root_sink() {
    static auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    return sink;
}

std::shared_ptr<spdlog::logger> get(const std::string& name) {
    static std::mutex mutex;
    // Lookup and registration happen under one lock, so two threads asking for the same new name
    // get one logger. Without it, spdlog::register_logger would throw on the second.
    std::lock_guard lock(mutex);
    if (auto existing = spdlog::get(name))
        return existing;
    auto logger = std::make_shared<spdlog::logger>(name, root_sink());
    // Debug and above pass; trace records are dropped at this level.
    logger->set_level(spdlog::level::debug);
    // Every record reaches the file at once: the log must survive a crash.
    logger->flush_on(spdlog::level::debug);
    logger->set_error_handler(report_sink_error);
    spdlog::register_logger(logger);
    return logger;
}

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelNameFlag>('*');
    // %e is the milliseconds and %* is the LevelNameFlag added above.
    formatter->set_pattern("%Y-%m-%d %H:%M:%S,%e %* %n: %v");
    return formatter;
}

std::string describe(const std::exception& e) {
    std::string text;
    // Only Error carries a trace; any other exception gives just its kind and message.
    if (auto* err = dynamic_cast<const Error*>(&e))
        text = err->trace();
    text += exception_type_name(e);
    text += ": ";
    text += e.what();
    return text;
}

std::string describe_current_exception() {
    try {
        // Must run inside a catch block: rethrowing the active exception lets the handlers below
        // separate std::exception from anything else.
        throw;
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return "unknown exception";
    }
}

void log_with_trace(spdlog::logger& logger, const std::string& message, const std::exception& e) {
    logger.error("{}\n{}", message, describe(e));
}

std::string failure_text(const std::exception_ptr& failure) {
    try {
        // failure must hold an exception; the catch clauses then reduce it to one line of text.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void log_with_trace(spdlog::logger& logger, const std::string& message, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        log_with_trace(logger, message, e);
    } catch (...) {
        // Anything not derived from std::exception has no message or trace to give.
        logger.error("{}: unknown error", message);
    }
}

}  // namespace veltrane::logging
