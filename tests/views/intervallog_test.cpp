// The interval log on real files: its rows, new files at midnight and at the
// size limit, the failures that stop it (a folder it cannot write, a full
// disk) and what survives a kill -9.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "testutil.h"
#include "views/common/intervallog.h"

namespace vv = veltrane::views;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads the whole file through the stream buffer. The path goes through QFile::encodeName, so
// std::ifstream gets it in the file system's encoding. A file that cannot be opened yields an
// empty string.
std::string read_file(const QString& path) {
    std::ifstream in(QFile::encodeName(path).constData());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log's files in `folder`, oldest name first.
QStringList log_files(const QString& folder) {
    // Only regular files matching *.csv are listed, sorted by name. A numbered file sorts before
    // the unnumbered one of the same second, because '-' comes before '.': ...-58-2.csv comes
    // before ...-58.csv, as the midnight test's expected list shows.
    QStringList files;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name))
        files << QDir(folder).filePath(name);
    return files;
}

QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// The log writes two value columns after the two it adds itself (see kHeader), in files named
// loudness-<start time>.csv. Every other option stays at its default.
vv::IntervalLog::Options options(const QString& folder) {
    vv::IntervalLog::Options o;
    o.folder = folder;
    o.prefix = QStringLiteral("loudness");
    o.columns = QStringList{QStringLiteral("momentary_lufs"), QStringLiteral("short_term_lufs")};
    return o;
}

const QStringList kHeader = {QStringLiteral("time"), QStringLiteral("elapsed_s"),
                             QStringLiteral("momentary_lufs"), QStringLiteral("short_term_lufs")};

TEST(IntervalLogTest, HeaderAndRows) {
    QTemporaryDir dir;
    // This folder lies two levels below one that exists, so start has to create both levels before
    // it can open the file.
    const QString folder = dir.filePath(QStringLiteral("new/sub"));
    vv::IntervalLog log(options(folder));
    const QDateTime t0 = local(2026, 6, 15, 14, 30, 5, 250);
    ASSERT_TRUE(log.start(t0)) << log.error().toStdString();
    EXPECT_TRUE(log.active());
    EXPECT_TRUE(log.error().isEmpty());
    // The name is the start time to the second, with colons as hyphens: 14:30:05.250 gives
    // 14-30-05, and the milliseconds are dropped.
    EXPECT_EQ(log.file_path(), QDir(folder).filePath(QStringLiteral("loudness-2026-06-15T14-30-05.csv")));

    const double inf = std::numeric_limits<double>::infinity();
    // The expected cells below pin the number format. Values keep six decimals at most, with
    // trailing zeros trimmed: -23.456789012 gives -23.456789 and 1234.0 gives 1234. A tiny
    // negative becomes a plain 0, and infinity and NaN are written as -inf and nan. Elapsed time
    // keeps three decimals: 12.3456 gives 12.346.
    ASSERT_TRUE(log.write(t0.addMSecs(1000), 1.0, {-23.456789012, -inf}));
    ASSERT_TRUE(log.write(t0.addMSecs(12346), 12.3456, {0.5, 1234.0}));
    ASSERT_TRUE(log.write(t0.addMSecs(13000), 13.0, {-0.0000001, std::nan("")}));
    log.stop();
    EXPECT_FALSE(log.active());
    EXPECT_FALSE(log.write(t0.addMSecs(14000), 14.0, {0.0, 0.0}));

    const Rows rows = veltrane::test::csv_rows(read_file(log.file_path()));
    // The header plus the three rows written before stop; the row refused after stop must not
    // appear.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(QString::fromStdString(rows[0][0] + ',' + rows[0][1] + ',' + rows[0][2] + ',' + rows[0][3]),
              kHeader.join(QLatin1Char(',')));
    const std::vector<std::vector<std::string>> cells = {
        {"1.000", "-23.456789", "-inf"}, {"12.346", "0.5", "1234"}, {"13.000", "0", "nan"}};
    // The time has milliseconds and a numeric offset; the pattern has no Z, so UTC must read
    // +00:00.
    const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string>& row = rows[i + 1];
        ASSERT_EQ(row.size(), 4u);
        const QString time = QString::fromStdString(row[0]);
        EXPECT_TRUE(iso.match(time).hasMatch()) << row[0];
        // The text names the same instant, whatever the zone.
        const QDateTime parsed = QDateTime::fromString(time, Qt::ISODateWithMs);
        const std::int64_t expected_ms[] = {1000, 12346, 13000};
        EXPECT_EQ(parsed.toMSecsSinceEpoch(), t0.addMSecs(expected_ms[i]).toMSecsSinceEpoch());
        EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end()), cells[i]);
    }
}

// A row dated after midnight opens a file named by its time; a row that
// would pass the size limit opens the next one (numbered within the same
// second). Every file starts with the header and ends on a whole row, and
// the rows follow on in order.
TEST(IntervalLogTest, NewFilesAtMidnightAndAtTheSizeLimit) {
    QTemporaryDir dir;
    vv::IntervalLog::Options o = options(dir.path());
    const std::string header = kHeader.join(QLatin1Char(',')).toStdString() + '\n';
    // The header and three rows of this width (the offset is always +hh:mm
    // or -hh:mm).
    const std::string row = "2026-06-15T23:59:58.000+00:00,0.000,-23.5,-24.25\n";
    // Room for exactly the 46-byte header and three 49-byte rows, 193 bytes in all. Elapsed values
    // 0.000 to 8.000 keep every row at that width, so a fourth row would pass the limit.
    o.max_bytes = std::int64_t(header.size() + 3 * row.size());
    vv::IntervalLog log(o);
    const QDateTime t0 = local(2026, 6, 15, 23, 59, 58);
    ASSERT_TRUE(log.start(t0));
    // Seven rows in the last second of the day, two after midnight.
    for (int i = 0; i < 9; ++i) {
        // Rows 0 to 6 fall at 23:59:58.000 to .600 and go three to a file: rows 0-2 in the first,
        // 3-5 in -2 and 6 in -3. Rows 7 and 8, at 00:00:00.700 and .800 the next day, open the
        // midnight file although -3 still has room.
        const QDateTime at = i < 7 ? t0.addMSecs(100 * i) : local(2026, 6, 16, 0, 0, 0, 100 * i);
        ASSERT_TRUE(log.write(at, i, {-23.5, -24.25})) << i << log.error().toStdString();
    }
    log.stop();

    QStringList names;
    for (const QString& f : log_files(dir.path()))
        names << QFileInfo(f).fileName();
    names.sort();
    EXPECT_EQ(names, (QStringList{"loudness-2026-06-15T23-59-58-2.csv", "loudness-2026-06-15T23-59-58-3.csv",
                                  "loudness-2026-06-15T23-59-58.csv", "loudness-2026-06-16T00-00-00.csv"}));
    // The file opened last is the midnight one, which also sorts last.
    EXPECT_EQ(QFileInfo(log.file_path()).fileName(), names.back());
    // Counts elapsed values across the files in the order they were opened, so a lost, repeated or
    // reordered row fails; the total must come to nine.
    int next = 0;
    for (const char* name : {"loudness-2026-06-15T23-59-58.csv", "loudness-2026-06-15T23-59-58-2.csv",
                             "loudness-2026-06-15T23-59-58-3.csv", "loudness-2026-06-16T00-00-00.csv"}) {
        SCOPED_TRACE(name);
        const std::string text = read_file(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        EXPECT_LE(std::int64_t(text.size()), o.max_bytes);
        const Rows rows = veltrane::test::csv_rows(text);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0][0], "time");
        EXPECT_EQ(text.back(), '\n');
        for (std::size_t r = 1; r < rows.size(); ++r)
            EXPECT_EQ(rows[r][1], std::to_string(next++) + ".000");
    }
    EXPECT_EQ(next, 9);
}

// A folder the log cannot make or write stops it at the start, with a
// message naming the path and the reason.
void expect_refused(const QString& folder, const QString& message) {
    // The folder is filled in with arg, so each caller passes the message with %1 where the path
    // goes.
    SCOPED_TRACE(folder.toStdString());
    vv::IntervalLog log(options(folder));
    EXPECT_FALSE(log.start(local(2026, 6, 15, 10, 0, 0)));
    EXPECT_FALSE(log.active());
    EXPECT_EQ(log.error(), message.arg(folder));
    // After a failed start the log stays inactive and refuses rows instead of retrying.
    EXPECT_FALSE(log.write(local(2026, 6, 15, 10, 0, 1), 1.0, {0.0, 0.0}));
}

TEST(IntervalLogTest, AFolderUnderAFile) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The path is an existing regular file, so no folder can be made there, nor one below it.
    expect_refused(file.fileName(), QStringLiteral("Cannot create the folder %1: Not a directory"));
    expect_refused(file.fileName() + QStringLiteral("/logs"),
                   QStringLiteral("Cannot create the folder %1: Not a directory"));
}

TEST(IntervalLogTest, AReadOnlyFolder) {
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    // Root passes permission bits, so the check asks the system rather than going by the mode.
    if (::access(QFile::encodeName(locked).constData(), W_OK) == 0)
        GTEST_SKIP() << "running as root: a read-only folder is still writable";
    // The folder already exists, so the failure comes when the first file is opened; one level
    // below, creating logs/ is what fails.
    expect_refused(locked,
                   QStringLiteral("Cannot open %1/loudness-2026-06-15T10-00-00.csv: Permission denied"));
    expect_refused(locked + QStringLiteral("/logs"),
                   QStringLiteral("Cannot create the folder %1: Permission denied"));
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

// The disk full when a file opens, at the start and at midnight: the file
// name is a link to /dev/full.
TEST(IntervalLogTest, FullDiskWhenAFileOpens) {
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    // Symbolic links to /dev/full carry the exact names the log will choose; opening them works
    // but every write fails with ENOSPC. One matches a start at 10:00:00, the other the first file
    // after midnight of the 17th.
    const QString at_start = dir.filePath(QStringLiteral("loudness-2026-06-15T10-00-00.csv"));
    const QString at_midnight = dir.filePath(QStringLiteral("loudness-2026-06-17T00-00-00.csv"));
    for (const QString& link : {at_start, at_midnight})
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), link));

    // The start fails at the header, and the error reads as a write error, not an open error.
    vv::IntervalLog refused(options(dir.path()));
    EXPECT_FALSE(refused.start(local(2026, 6, 15, 10, 0, 0)));
    EXPECT_EQ(refused.error(), QStringLiteral("Cannot write %1: No space left on device").arg(at_start));

    vv::IntervalLog log(options(dir.path()));
    // Starts one second before midnight in a real file, which takes the first row; the row after
    // midnight opens the linked name and stops the log.
    ASSERT_TRUE(log.start(local(2026, 6, 16, 23, 59, 59)));
    const QString first = log.file_path();
    EXPECT_TRUE(log.write(local(2026, 6, 16, 23, 59, 59, 500), 0.5, {-23.0, -23.0}));
    EXPECT_FALSE(log.write(local(2026, 6, 17, 0, 0, 0, 500), 1.5, {-23.0, -23.0}));
    EXPECT_FALSE(log.active());
    EXPECT_EQ(log.error(), QStringLiteral("Cannot write %1: No space left on device").arg(at_midnight));
    EXPECT_FALSE(log.write(local(2026, 6, 17, 0, 0, 1), 2.5, {-23.0, -23.0}));
    // The earlier file keeps its header and its one row; the failed row went into neither file.
    EXPECT_EQ(veltrane::test::csv_rows(read_file(first)).size(), 2u);
}

// The disk filling up between rows: a small tmpfs, mounted in a child of
// its own mount namespace (so it goes with the child). The row that does
// not fit stops the log and leaves no part of itself behind.
TEST(IntervalLogTest, FullDiskMidRow) {
    QTemporaryDir dir;
    int pipe_fds[2];
    // The child sends its results back through this pipe, because the tmpfs exists only in the
    // child's mount namespace.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const QByteArray mount_point = QFile::encodeName(dir.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        // Makes every mount private, so the tmpfs does not propagate to the parent, then mounts 8
        // KiB over the temporary folder. Any failure, such as missing privileges, exits with 77,
        // which the parent turns into a skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount_point.constData(), "tmpfs", 0, "size=8k") != 0)
            ::_exit(77);
        vv::IntervalLog::Options o = options(dir.path());
        o.sync_seconds = 0;
        vv::IntervalLog log(o);
        std::string report;
        if (log.start(local(2026, 6, 15, 10, 0, 0))) {
            int rows = 0;
            // Every row has the same time, so no midnight roll-over interferes. The loop ends at
            // the first refused row, bounded at 100000.
            while (rows < 100000 && log.write(local(2026, 6, 15, 10, 0, 1), rows, {-23.456789, -20.5}))
                ++rows;
            // Sends row count, error, state, then the file, which is read here while the tmpfs is
            // still mounted; the parent sees only the empty folder under it.
            report = std::to_string(rows) + '\n' + log.error().toStdString() + '\n' +
                     (log.active() ? "active" : "stopped") + '\n' + read_file(log.file_path());
        } else {
            // A failed start still sends three lines and an empty file, so the parent parses both
            // cases the same way.
            report = "0\n" + log.error().toStdString() + "\n\n";
        }
        [[maybe_unused]] const ssize_t sent = ::write(pipe_fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // Reads to end of file before waiting. The read ends once the child exits, and a report larger
    // than the pipe buffer cannot block the child.
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here";

    std::istringstream in(report);
    std::string rows_text, error, state;
    std::getline(in, rows_text);
    std::getline(in, error);
    std::getline(in, state);
    // Everything after the three lines is the file as it stood when the log stopped.
    const std::string file(std::istreambuf_iterator<char>(in), {});
    const int rows = std::stoi(rows_text);
    EXPECT_GT(rows, 10);
    EXPECT_EQ(state, "stopped");
    EXPECT_NE(error.find("Cannot write " + dir.path().toStdString() + "/loudness-2026-06-15T10-00-00.csv"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    const Rows lines = veltrane::test::csv_rows(file);
    // Row i carries elapsed i, so the count must be rows + 1 lines and the last whole row must
    // read rows - 1.
    ASSERT_EQ(int(lines.size()), rows + 1);
    EXPECT_EQ(file.back(), '\n');
    EXPECT_EQ(lines.back().size(), 4u);
    EXPECT_EQ(lines.back()[1], std::to_string(rows - 1) + ".000");
}

// Each row reaches the system as it is written: a process killed with
// SIGKILL (no syncing, no clean-up) leaves every row it wrote, whole.
TEST(IntervalLogTest, RowsSurviveAKill) {
    QTemporaryDir dir;
    constexpr int kRows = 200;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vv::IntervalLog::Options o = options(dir.path());
        o.sync_seconds = 3600;
        vv::IntervalLog log(o);
        const QDateTime t0 = local(2026, 6, 15, 10, 0, 0);
        if (!log.start(t0))
            ::_exit(1);
        // A refused row exits with 1; exit 2 is reached only if raise returns.
        for (int i = 0; i < kRows; ++i)
            if (!log.write(t0.addMSecs(100 * i), 0.1 * i, {-23.0 - 0.001 * i, -20.0}))
                ::_exit(1);
        ::raise(SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit codes 1 and 2 both fail here, so the test passes only if all 200 rows were accepted and
    // SIGKILL ended the child.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const QStringList files = log_files(dir.path());
    ASSERT_EQ(files.size(), 1);
    const std::string text = read_file(files[0]);
    EXPECT_EQ(text.back(), '\n');
    const Rows rows = veltrane::test::csv_rows(text);
    // The header plus all 200 rows. Values are compared as numbers, leaving their text form to the
    // log.
    ASSERT_EQ(rows.size(), std::size_t(kRows + 1));
    for (int i = 0; i < kRows; ++i) {
        const std::vector<std::string>& row = rows[std::size_t(i + 1)];
        ASSERT_EQ(row.size(), 4u) << i;
        EXPECT_NEAR(std::stod(row[1]), 0.1 * i, 1e-9) << i;
        EXPECT_NEAR(std::stod(row[2]), -23.0 - 0.001 * i, 1e-9) << i;
    }
}

}  // namespace
