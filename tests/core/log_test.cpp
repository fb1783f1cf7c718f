/*
 * Checks the log record format and the text used to describe exceptions. Formatted builds a
 * private spdlog logger over a string stream with make_formatter, so its output has the same shape
 * as the real sinks, and the tests match the captured text. Loggers from get are checked to write
 * through root_sink. describe and log_with_trace are checked to put a call trace first, then the
 * exception's type and message.
 */
#include <regex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "core/error.h"
#include "core/log.h"

namespace veltrane::logging {
namespace {

// Formats records of a private logger exactly as every log sink does.
struct Formatted {
    std::ostringstream out;
    // Declared after out, so the stream exists when the sink is built; reordering these members
    // would hand the sink an unconstructed stream.
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
        std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    spdlog::logger logger{"format.test", sink};
    Formatted() {
        sink->set_formatter(make_formatter());
        // At trace level every record passes, so each level in the table below reaches the stream.
        logger.set_level(spdlog::level::trace);
    }
};

TEST(LogFormat, RecordIsDateTimeMillisLevelNameMessage) {
    Formatted f;
    f.logger.warn("Underrun on {} after {:f} s", "pulse", 1.5);
    std::smatch m;
    std::string text = f.out.str();
    // The pattern fixes the record shape: date, time, a comma and three digits of milliseconds,
    // the level name, the logger name, a colon and the message, ending in a newline.
    ASSERT_TRUE(std::regex_match(
        text, m,
        std::regex(
            R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}),(\d{3}) WARNING format\.test: Underrun on pulse after 1\.500000 s\n)")))
        << text;
    // The stamp is local time now.
    std::time_t now = std::time(nullptr);
    // Only the year and month are compared, so the check still holds unless the clock crosses into
    // a new month between the log call and this line.
    std::tm local = *std::localtime(&now);
    EXPECT_EQ(std::stoi(m[1]), local.tm_year + 1900);
    EXPECT_EQ(std::stoi(m[2]), local.tm_mon + 1);
}

TEST(LogFormat, LevelNamesAreUpperCase) {
    const std::pair<spdlog::level::level_enum, const char*> table[] = {
        {spdlog::level::debug, "DEBUG"},       {spdlog::level::info, "INFO"},
        {spdlog::level::warn, "WARNING"},      {spdlog::level::err, "ERROR"},
        {spdlog::level::critical, "CRITICAL"},
    };
    // Each level gets a fresh Formatted, so every stream holds exactly one record.
    for (auto [level, name] : table) {
        Formatted f;
        f.logger.log(level, "x");
        EXPECT_NE(f.out.str().find(std::string(" ") + name + " format.test: x\n"), std::string::npos)
            << f.out.str();
    }
}

TEST(LogFormat, ComponentLoggersShareTheRootSink) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_formatter(make_formatter());
    // The extra sink is attached only for the two calls and removed before the checks, so later
    // tests do not write into this stream.
    root_sink()->add_sink(sink);
    get("component.a")->debug("one");
    get("component.b")->info("two");
    root_sink()->remove_sink(sink);
    // Asking for the same name twice yields the same logger object.
    EXPECT_EQ(get("component.a").get(), get("component.a").get());
    std::string text = out.str();
    EXPECT_NE(text.find("DEBUG component.a: one\n"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO component.b: two\n"), std::string::npos) << text;
}

// noinline keeps raise_error as its own stack frame, so its name can appear in the trace.
[[gnu::noinline]] void raise_error() {
    throw Error("Device <hw:1> failed");
}

TEST(LogDescribe, ErrorCarriesTraceThenKindAndMessage) {
    try {
        raise_error();
        FAIL();
    } catch (const Error& e) {
        std::string text = describe(e);
        EXPECT_EQ(text.rfind("Traceback (most recent call last):\n", 0), 0u) << text;
        const std::string tail = "veltrane::Error: Device <hw:1> failed";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        // Frames carry function names, outermost (main) first, the raising
        // function last, each on its own indented line.
        auto mainAt = text.find("\n  core_tests: main+");
        auto raiseAt = text.find("raise_error()+");
        EXPECT_NE(mainAt, std::string::npos) << text;
        EXPECT_NE(raiseAt, std::string::npos) << text;
        EXPECT_LT(mainAt, raiseAt) << text;
        // Frames below main, such as the C runtime start, must not appear in the trace.
        EXPECT_EQ(text.find("__libc_start"), std::string::npos) << text;
    }
}

TEST(LogDescribe, OtherFailuresHaveKindAndMessageOnly) {
    EXPECT_EQ(describe(std::out_of_range("index 7")), "std::out_of_range: index 7");
    try {
        throw 42;
    } catch (...) {
        // A thrown int is no std::exception, so there is no type name or message to report, only
        // the fixed text.
        EXPECT_EQ(describe_current_exception(), "unknown exception");
    }
}

TEST(LogDescribe, LogWithTraceWritesMessageThenTraceAtError) {
    Formatted f;
    // The message and the described exception must come out as one record at error level, message
    // line first.
    log_with_trace(f.logger, "Could not open the device", std::runtime_error("busy"));
    EXPECT_NE(f.out.str().find("ERROR format.test: Could not open the device\nstd::runtime_error: busy\n"),
              std::string::npos)
        << f.out.str();
}

}  // namespace
}  // namespace veltrane::logging
