/*
 * Runs the Qt event loop under run_profiled in a temporary working directory, where a zero-delay
 * timer spends about 0.3 s of thread CPU time in burn_cpu and then exits with status 3. The Cprof
 * test parses veltrane.cprof and checks the two top-20 tables printed to stdout. The Callgrind
 * test passes cachegrind.out.00000 to parse_call_graph, which checks it against a subset of the
 * callgrind grammar and fills a CallGraph. Both tests check that only the requested file appears
 * and that its save is logged once.
 */
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "profiler/profiler.h"
#include "testutil.h"

namespace {

// Counts CPU time of the calling thread only, so time spent descheduled does not move burn_cpu's
// deadline.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// burn_cpu stores its result here so the optimizer cannot drop the loop as unused.
volatile double g_sink = 0.0;

// Static and never inlined: found only through the full symbol table.
__attribute__((noinline)) double burn_cpu(double cpuSeconds) {
    const double until = thread_cpu_seconds() + cpuSeconds;
    // After 5000 ms of wall time the loop ends anyway, so a starved run fails on the sample count
    // instead of hanging.
    QElapsedTimer wall;
    wall.start();
    double x = 1.0;
    // CPU time, not wall time, so a busy machine still yields enough samples.
    while (thread_cpu_seconds() < until && wall.elapsed() < 5000) {
        // Many multiply-adds between clock reads keep most samples inside burn_cpu's own code.
        for (int i = 0; i < 200000; ++i)
            x = x * 1.0000001 + 1e-9;
    }
    g_sink = x;
    return x;
}

std::string read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the event loop under the profiler in a scratch working directory,
// burning CPU in burn_cpu() and then leaving with status 3.
class ProfilerTest : public ::testing::Test {
protected:
    // Profiler output files have relative names, so switching into the scratch directory makes
    // them land there and start absent in every test; TearDown restores the previous directory.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    // The zero-delay timer fires only once run_profiled has started the event loop, so burn_cpu
    // runs while sampling is active. The value returned is whatever run_profiled returns, which
    // the tests expect to be the exit code 3.
    int profile(veltrane::profiler::ProfileFormat format) {
        QTimer::singleShot(0, [] {
            burn_cpu(0.3);
            QCoreApplication::exit(3);
        });
        return veltrane::profiler::run_profiled(*qApp, format);
    }

    QString file(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    QString m_previous;
};

// In the file the fields run own, own seconds, cum, cum seconds, function, module. The push_back
// below therefore maps capture groups 1, 3, 2 and 4 onto own, cum, ownSeconds and cumSeconds.
struct CprofRow {
    std::uint64_t own, cum;
    double ownSeconds, cumSeconds;
    std::string function, module;
};

TEST_F(ProfilerTest, CprofNamesTheBusyFunctionFirstAndLogsTheFile) {
    veltrane::test::LogCapture log;
    testing::internal::CaptureStdout();
    const int status = profile(veltrane::profiler::ProfileFormat::Cprof);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 3);
    EXPECT_EQ(log.count("Profile saved to 'veltrane.cprof'"), 1);
    EXPECT_FALSE(QFile::exists(file("cachegrind.out.00000")));

    const auto lines = split_lines(read_file(file("veltrane.cprof")));
    ASSERT_FALSE(lines.empty());
    std::uint64_t total = 0;
    double period = 0;
    std::vector<CprofRow> rows;
    const std::regex totalLine(R"(# total samples: (\d+))"),
        periodLine(R"(# sampling period: ([0-9.e-]+) s)");
    // Six tab-separated fields with seconds to exactly three decimals; function and module may
    // contain spaces but not tabs.
    const std::regex row(R"((\d+)\t(\d+\.\d{3})\t(\d+)\t(\d+\.\d{3})\t([^\t]+)\t([^\t]+))");
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, totalLine))
            total = std::stoull(m[1]);
        else if (std::regex_match(line, m, periodLine))
            period = std::stod(m[1]);
        else if (!line.empty() && line[0] != '#') {
            ASSERT_TRUE(std::regex_match(line, m, row)) << line;
            rows.push_back(
                {std::stoull(m[1]), std::stoull(m[3]), std::stod(m[2]), std::stod(m[4]), m[5], m[6]});
        }
    }
    EXPECT_DOUBLE_EQ(period, 0.001);
    // 0.3 s of CPU at 1 ms per sample; scheduling ticks make it coarse.
    ASSERT_GE(total, 150u);
    // Rows are checked below to be in descending own order, so burn_cpu must be first, belong to
    // the test binary and hold at least half of all samples.
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.front().function.find("burn_cpu"), std::string::npos) << rows.front().function;
    EXPECT_EQ(rows.front().module, "profiler_tests");
    EXPECT_GE(rows.front().own, total / 2);

    std::uint64_t ownSum = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        ownSum += r.own;
        EXPECT_LE(r.own, r.cum) << r.function;
        EXPECT_LE(r.cum, total) << r.function;
        // Printed seconds are count times period rounded to three decimals, so they may be off by
        // at most half of 0.001: 187 samples at 0.001 s must print as 0.187.
        EXPECT_NEAR(r.ownSeconds, r.own * period, 0.0005) << r.function;
        EXPECT_NEAR(r.cumSeconds, r.cum * period, 0.0005) << r.function;
        if (i > 0) {
            EXPECT_GE(rows[i - 1].own, r.own);
        }
    }
    // Every sample has exactly one innermost function.
    EXPECT_EQ(ownSum, total);
    // The caller of the event loop is on every sampled stack.
    const bool loopOnAll = std::any_of(rows.begin(), rows.end(), [&](const CprofRow& r) {
        return r.cum == total && r.function.find("QCoreApplication::exec") != std::string::npos;
    });
    EXPECT_TRUE(loopOnAll);

    EXPECT_NE(printed.find("The 20 costliest functions by own time:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("The 20 costliest functions by cumulative time:"), std::string::npos);
    // Each search for burn_cpu starts at its heading's offset. If a heading is missing, find
    // returns npos and the search from npos fails as well.
    const auto byOwn = printed.find("by own time"), byCum = printed.find("by cumulative time");
    EXPECT_NE(printed.find("burn_cpu", byOwn), std::string::npos);
    EXPECT_NE(printed.find("burn_cpu", byCum), std::string::npos);
}

// Checks the call-graph file against the format's grammar and returns the
// function names and self costs; fails the test on the first violation.
struct CallGraph {
    std::map<std::string, std::uint64_t> self;                           // function -> own samples
    std::map<std::pair<std::string, std::string>, std::uint64_t> calls;  // inclusive
    std::uint64_t summary = 0, totals = 0;
    // Set only when parsing reaches the end. A fatal assertion returns from the void parser early
    // and leaves it false, so callers must assert on it.
    bool ok = false;
};

// Walks the lines once as a small state machine. Header lines come before the body. Position lines
// set the current fn or cfn, with name compression. A calls= line makes the next line the call's
// inclusive cost, and plain cost lines add to the current function's self cost.
void parse_call_graph(const std::string& text, CallGraph& g) {
    const auto lines = split_lines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "# callgrind format");
    const std::regex header(R"((version|creator|pid|cmd|part|desc|positions|events|summary|totals):\s*(.*))");
    // An optional "(id)" compresses names: "fn=(3) name" defines id 3 and a later "fn=(3)" reuses
    // it. Without an id, the rest of the line is the name.
    const std::regex position(R"((ob|fl|fi|fe|fn|cob|cfi|cfl|cfn)=\s*(?:\((\d+)\)\s*)?(.*))");
    const std::regex callsLine(R"(calls=\s*(\d+)\s+(\d+))");
    // A position (a line number, per "positions: line") followed by the sample count; only the
    // count is used.
    const std::regex costLine(R"((\d+)\s+(\d+))");

    // cfn shares the fn table and cob the ob table; every file kind (fl, fi, fe, cfl, cfi) shares
    // one table.
    std::map<std::string, std::map<std::string, std::string>> ids;  // kind -> id -> name
    auto kind_of = [](const std::string& key) {
        if (key == "fn" || key == "cfn")
            return std::string("fn");
        if (key == "ob" || key == "cob")
            return std::string("ob");
        return std::string("fl");
    };
    bool body = false, eventsSeen = false;
    std::string fn, cfn;
    bool awaitingCallCost = false;
    std::uint64_t pendingCalls = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        SCOPED_TRACE("line " + std::to_string(n + 1) + ": " + line);
        std::smatch m;
        // The line after calls= is the call's inclusive cost and is credited to the edge, not to
        // the caller's self cost. Clearing cfn makes each further calls= line need its own cfn=.
        if (awaitingCallCost) {
            ASSERT_TRUE(std::regex_match(line, m, costLine)) << "a calls= line must be followed by its cost";
            const auto cost = std::stoull(m[2]);
            EXPECT_GE(cost, 1u);
            EXPECT_GE(pendingCalls, 1u);
            g.calls[{fn, cfn}] += cost;
            awaitingCallCost = false;
            cfn.clear();
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        if (std::regex_match(line, m, header)) {
            const std::string key = m[1], value = m[2];
            if (key == "events") {
                EXPECT_FALSE(body) << "events must come before the body";
                EXPECT_EQ(value, "Samples");
                eventsSeen = true;
            } else if (key == "positions") {
                EXPECT_EQ(value, "line");
            } else if (key == "summary") {
                g.summary = std::stoull(value);
            } else if (key == "totals") {
                g.totals = std::stoull(value);
            } else if (key == "version") {
                EXPECT_EQ(value, "1");
            }
            continue;
        }
        // The first non-header line starts the body, so a later events header is reported as
        // misplaced.
        body = true;
        ASSERT_TRUE(eventsSeen) << "body before the events line";
        if (std::regex_match(line, m, position)) {
            const std::string key = m[1], id = m[2], name = m[3];
            auto& table = ids[kind_of(key)];
            std::string resolved = name;
            if (!id.empty()) {
                if (name.empty()) {
                    ASSERT_TRUE(table.count(id)) << "compressed id used before its definition";
                    resolved = table[id];
                } else {
                    ASSERT_FALSE(table.count(id) && table[id] != name) << "id redefined";
                    table[id] = name;
                }
            }
            ASSERT_FALSE(resolved.empty());
            if (key == "fn") {
                fn = resolved;
                // try_emplace lists a function with zero self cost even if only call lines follow
                // it, and keeps an existing count when fn= names the function again.
                g.self.try_emplace(fn, 0);
            } else if (key == "cfn") {
                ASSERT_FALSE(fn.empty()) << "cfn outside a function";
                cfn = resolved;
            }
            continue;
        }
        if (std::regex_match(line, m, callsLine)) {
            ASSERT_FALSE(cfn.empty()) << "calls= without cfn=";
            pendingCalls = std::stoull(m[1]);
            awaitingCallCost = true;
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, costLine)) << "not a cost line";
        ASSERT_FALSE(fn.empty()) << "cost outside a function";
        g.self[fn] += std::stoull(m[2]);
    }
    EXPECT_FALSE(awaitingCallCost) << "file ends inside a call";
    g.ok = true;
}

TEST_F(ProfilerTest, CallgrindFileFollowsTheFormatAndNamesTheBusyFunction) {
    veltrane::test::LogCapture log;
    const int status = profile(veltrane::profiler::ProfileFormat::Callgrind);
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(QFile::exists(file("veltrane.cprof")));
    EXPECT_EQ(log.count("Profile saved to 'cachegrind.out.00000'"), 1);

    CallGraph g;
    parse_call_graph(read_file(file("cachegrind.out.00000")), g);
    ASSERT_TRUE(g.ok);
    ASSERT_GE(g.summary, 150u);
    EXPECT_EQ(g.totals, g.summary);

    std::uint64_t selfSum = 0;
    std::string busy;
    // Names come in sorted map order, so busy ends up as the last name containing burn_cpu.
    for (const auto& [name, cost] : g.self) {
        selfSum += cost;
        if (name.find("burn_cpu") != std::string::npos)
            busy = name;
    }
    EXPECT_EQ(selfSum, g.summary);
    ASSERT_FALSE(busy.empty());
    EXPECT_GE(g.self[busy], g.summary / 2);

    // The busy function is reached through a call edge whose inclusive cost
    // covers at least its own time, and no call costs more than the whole.
    std::uint64_t intoBusy = 0;
    for (const auto& [edge, cost] : g.calls) {
        EXPECT_LE(cost, g.summary) << edge.first << " -> " << edge.second;
        if (edge.second == busy)
            intoBusy += cost;
    }
    EXPECT_GE(intoBusy, g.self[busy]);
}

}  // namespace
