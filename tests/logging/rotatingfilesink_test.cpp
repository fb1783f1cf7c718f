/*
 * Tests RotatingFileSink, an spdlog sink that appends to one live file and moves it to numbered
 * backups when a record would reach the size limit. The fixture supplies a temporary directory,
 * the live path, the backup names and a trace-level logger over a given sink.
 * message_for_record_of sizes each record to an exact byte count, so rollover points can be worked
 * out in advance. The tests check the rollover threshold, the order of the backups, whole records
 * under concurrent writers, appending across runs, and recovery when the live file cannot be
 * renamed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <spdlog/logger.h>

#include "core/log.h"
#include "logging/rotatingfilesink.h"

namespace veltrane::logging {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so sizes compare exactly; a missing file reads as an empty
// string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RotatingFileSinkTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    // Members initialise in declaration order, so m_dir exists before its path is read here;
    // moving this field above m_dir would read an unconstructed QTemporaryDir.
    fs::path m_path = fs::path(m_dir.path().toStdString()) / "veltrane.log.txt";

    // The number is appended to the full file name, for example veltrane.log.txt.1.
    fs::path backup(int i) const { return fs::path(m_path.string() + "." + std::to_string(i)); }

    // The name "rot" appears in every record and counts toward the 35-byte overhead; the trace
    // level keeps any record from being filtered out.
    std::shared_ptr<spdlog::logger> logger(std::shared_ptr<RotatingFileSink> sink) {
        auto l = std::make_shared<spdlog::logger>("rot", sink);
        l->set_level(spdlog::level::trace);
        return l;
    }
    // "YYYY-MM-DD HH:MM:SS,mmm INFO rot: " + message + "\n" has 35 + |message| bytes.
    static std::string message_for_record_of(std::size_t bytes) { return std::string(bytes - 35, 'm'); }
};

TEST_F(RotatingFileSinkTest, RecordThatReachesTheLimitRollsOverFirst) {
    // previous size + record size: a total of at least 100000 rolls over.
    const struct {
        std::size_t existing, record;
        bool rolls;
    } cases[] = {{99990, 50, true}, {99950, 50, true}, {99949, 50, false}, {0, 100, false}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.existing) + " + " + std::to_string(c.record));
        // All cases share one path, so files left by the previous case are removed first.
        fs::remove(m_path);
        fs::remove(backup(1));
        const std::string old(c.existing, 'z');
        std::ofstream(m_path, std::ios::binary) << old;
        auto sink = std::make_shared<RotatingFileSink>(m_path);
        logger(sink)->info(message_for_record_of(c.record));
        sink->flush();
        std::string current = read_file(m_path);
        // On a rollover the old content moves to .1 intact and the live file holds only the new
        // record, so the check happens before the write, not after.
        if (c.rolls) {
            EXPECT_EQ(read_file(backup(1)), old);
            EXPECT_EQ(current.size(), c.record);
            EXPECT_EQ(current.find('z'), std::string::npos);
        } else {
            EXPECT_FALSE(fs::exists(backup(1)));
            EXPECT_EQ(current.size(), c.existing + c.record);
        }
    }
}

TEST_F(RotatingFileSinkTest, SixRolloversKeepFiveBackupsNewestFirst) {
    auto sink = std::make_shared<RotatingFileSink>(m_path);
    auto log = logger(sink);
    // Numbered records of 1000 bytes: 99 fit in a file, the 100th rolls over.
    int rollovers = 0;
    int record = 0;
    std::size_t previous = 0;
    while (rollovers < 6) {
        char tag[16];
        // The tag "#000123 " is 8 characters and replaces the first 8 of the 965-character
        // message, so every record is still exactly 1000 bytes.
        std::snprintf(tag, sizeof tag, "#%06d ", record++);
        log->info(tag + message_for_record_of(1000).substr(8));
        // A live file that shrinks marks a rollover, because straight after one it holds a single
        // record.
        std::size_t size = sink->size();
        if (size < previous)
            ++rollovers;
        previous = size;
    }
    sink->flush();
    EXPECT_FALSE(fs::exists(backup(6)));
    // Every file holds a contiguous run of records, .5 the oldest kept.
    int expectedFirst = 99;  // file 0 (records 0..98) fell off the end
    // Walks from .5 to the live file, oldest to newest, so each file must start at the number
    // after the previous file's last one.
    for (int i = 5; i >= 0; --i) {
        fs::path p = i == 0 ? m_path : backup(i);
        ASSERT_TRUE(fs::exists(p)) << p;
        std::string text = read_file(p);
        // Each file holds 99 records of 1000 bytes, 99000 in all; a 100th would make 100000 and go
        // to a new file instead.
        EXPECT_LT(text.size(), RotatingFileSink::kMaxBytes);
        std::regex tag("#(\\d{6}) ");
        std::vector<int> numbers;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator();
             ++it)
            numbers.push_back(std::stoi((*it)[1]));
        ASSERT_FALSE(numbers.empty()) << p;
        EXPECT_EQ(numbers.front(), expectedFirst) << p;
        for (std::size_t k = 1; k < numbers.size(); ++k)
            EXPECT_EQ(numbers[k], numbers[k - 1] + 1) << p;
        expectedFirst = numbers.back() + 1;
        if (i > 0) {
            // The live file holds only what came after the sixth rollover, so its count is not
            // fixed.
            EXPECT_EQ(numbers.size(), 99u) << p;
        }
    }
    // The newest file ends at the last record written, so no record is missing anywhere.
    EXPECT_EQ(expectedFirst, record);
}

TEST_F(RotatingFileSinkTest, RecordsFromManyThreadsStayWholeAcrossRollovers) {
    auto sink = std::make_shared<RotatingFileSink>(m_path);
    auto log = logger(sink);
    constexpr int kThreads = 6;
    constexpr int kRecords = 1000;  // ~480 kB: several rollovers, all kept
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i)
                log->warn("thread {} record {} {}", t, i, std::string(20 + (i % 17), 'x'));
        });
    for (auto& th : threads)
        th.join();
    sink->flush();

    const std::regex line(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} WARNING rot: thread (\d) record (\d+) (x+))");
    // Missing keys read as 0, so each thread's first record must be number 0.
    std::map<int, int> next;  // records of one thread arrive in order
    int total = 0;
    for (int i = 5; i >= 0; --i) {
        fs::path p = i == 0 ? m_path : backup(i);
        // Backups that were never created are skipped.
        if (!fs::exists(p))
            continue;
        std::istringstream in(read_file(p));
        std::string l;
        while (std::getline(in, l)) {
            std::smatch m;
            // Every line must match the whole pattern, so an interleaved or torn line fails here.
            ASSERT_TRUE(std::regex_match(l, m, line)) << l;
            int t = std::stoi(m[1]), r = std::stoi(m[2]);
            EXPECT_EQ(next[t], r);
            EXPECT_EQ(m[3].length(), 20 + (r % 17));
            next[t] = r + 1;
            ++total;
        }
    }
    // The count across all kept files shows that no record was lost at a rollover.
    EXPECT_EQ(total, kThreads * kRecords);
}

TEST_F(RotatingFileSinkTest, AppendsToTheExistingFile) {
    std::ofstream(m_path, std::ios::binary) << "earlier run\n";
    {
        auto sink = std::make_shared<RotatingFileSink>(m_path);
        // "earlier run\n" is 12 bytes, so size() starts from the length of the existing file.
        EXPECT_EQ(sink->size(), 12u);
        logger(sink)->info("now");
    }
    std::string text = read_file(m_path);
    // rfind at position 0 tests for a prefix: the earlier text is still at the start.
    EXPECT_EQ(text.rfind("earlier run\n", 0), 0u);
    EXPECT_NE(text.find(" INFO rot: now\n"), std::string::npos);
}

TEST_F(RotatingFileSinkTest, LiveFileThatCannotBeRenamedKeepsItsRecords) {
    // Every backup name taken by a non-empty directory: renaming fails even
    // for root, where permissions would not stop it.
    for (int i = 1; i <= RotatingFileSink::kBackupCount; ++i) {
        fs::create_directories(backup(i));
        std::ofstream(backup(i) / "held") << "x";
    }
    // 99990 bytes plus a 50-byte record reaches the threshold, so the first record tries to roll
    // over.
    const std::string old(99990, 'z');
    std::ofstream(m_path, std::ios::binary) << old;
    QTemporaryDir diagDir;
    const std::string diagPath = diagDir.path().toStdString() + "/diagnostics";
    // The sink's complaint goes to the diagnostic descriptor, which is pointed at a temporary file
    // here and restored afterwards.
    const int diag = ::open(diagPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(diag, 0);
    const int previousDiag = logging::diagnostic_fd();
    logging::set_diagnostic_fd(diag);
    {
        auto sink = std::make_shared<RotatingFileSink>(m_path);
        auto log = logger(sink);
        log->info(message_for_record_of(50));  // would roll over
        // Not retried on every record: the file may grow by another full file first.
        for (int i = 0; i < 10; ++i)
            log->info("after {}", i);
        // The size the sink tracks matches the file on disk even though the rotation failed.
        EXPECT_EQ(sink->size(), fs::file_size(m_path));
    }
    logging::set_diagnostic_fd(previousDiag);
    ::close(diag);

    const std::string text = read_file(m_path);
    EXPECT_EQ(text.rfind(old, 0), 0u);
    // Each "after N" record is 35 + 7 = 42 bytes, so all ten records land in the live file after
    // the old text and the 50-byte record.
    EXPECT_EQ(text.size(), old.size() + 50 + 10 * 42);
    EXPECT_NE(text.find(" INFO rot: after 9\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(backup(1)));
    const std::string complaint = read_file(diagPath);
    // Exactly one line: the failed rename is reported once, not once per record.
    EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1) << complaint;
    EXPECT_NE(complaint.find("cannot rotate the log file " + m_path.string()), std::string::npos)
        << complaint;

    // Once the name is free again, the next rollover backs the whole file up.
    fs::remove_all(backup(1));
    // The live file is already over the threshold, so the first record on the new sink rolls over:
    // the whole text goes to .1 and the live file holds only the 50-byte record.
    auto sink = std::make_shared<RotatingFileSink>(m_path);
    logger(sink)->info(message_for_record_of(50));
    EXPECT_EQ(read_file(backup(1)), text);
    EXPECT_EQ(fs::file_size(m_path), 50u);
}

}  // namespace
}  // namespace veltrane::logging
