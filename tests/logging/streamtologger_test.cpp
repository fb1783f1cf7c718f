/*
 * Tests StreamToLogger, which turns written text into one log record per line, at a fixed level
 * under a given logger. The cases fix how text is split: trailing spaces, tabs and carriage
 * returns are dropped, as are whitespace-only and trailing blank lines. Empty lines between text
 * and leading indentation are kept, and a final line without a newline is emitted on flush.
 */
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "core/log.h"
#include "logging/streamtologger.h"

namespace veltrane::logging {
namespace {

// The messages after "ERROR STDERR: " in the captured records.
std::vector<std::string> messages(const test::LogCapture& capture) {
    std::vector<std::string> out;
    const std::string marker = " ERROR STDERR: ";
    for (const auto& l : capture.lines()) {
        auto pos = l.find(marker);
        // Only records that carry the marker are collected; the line count check that follows
        // catches any other records.
        if (pos != std::string::npos)
            out.push_back(l.substr(pos + marker.size()));
    }
    return out;
}

TEST(StreamToLogger, SplitsWrittenTextIntoRecords) {
    const struct {
        const char* text;
        std::vector<std::string> records;
    } cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"   \n\t \n", {}},
        {"", {}},
        {"a\n\nb", {"a", "", "b"}},
        {"a  \r\nb\t\r\n\n\n", {"a", "b"}},
        {"  indented kept\n", {"  indented kept"}},
        {"no newline", {"no newline"}},
        {"\nleading", {"", "leading"}},
    };
    StreamToLogger sink(logging::get("STDERR"), spdlog::level::err);
    for (const auto& c : cases) {
        test::LogCapture capture;
        // All cases share one sink, so flush must emit any unterminated tail before the next
        // case's capture begins.
        sink.write(c.text);
        sink.flush();
        EXPECT_EQ(messages(capture), c.records) << '"' << c.text << '"';
        EXPECT_EQ(capture.lines().size(), c.records.size());
    }
}

TEST(StreamToLogger, LogsAtItsLevelUnderItsLogger) {
    test::LogCapture capture;
    StreamToLogger(logging::get("STDOUT"), spdlog::level::info).write("hello\n");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find(" INFO STDOUT: hello"), std::string::npos) << capture.lines()[0];
}

}  // namespace
}  // namespace veltrane::logging
