#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace veltrane::views {

// A measurement log: one CSV row per interval, into a file named by its
// start time in a folder the user chose. Every row is handed to the system
// as it is written (a crash loses at most the row being written) and synced
// to disk at least every `sync_seconds` (a power loss loses at most that).
// A new file starts at local midnight and past `max_bytes`. A failure (a
// full disk, a folder that cannot be written) stops the log with a message;
// the measurement goes on.
// Thread contract: one thread at a time (the GUI thread); a worker of its
// own syncs the files.
class IntervalLog {
public:
    struct Options {
        QString folder;
        // File names: "<prefix>-<yyyy-MM-ddTHH-mm-ss>.csv".
        QString prefix;
        // After the two columns every row starts with: "time" (ISO 8601,
        // local time with its offset) and "elapsed_s".
        QStringList columns;
        std::int64_t max_bytes = 100 * 1024 * 1024;
        int sync_seconds = 10;
    };

    explicit IntervalLog(Options options);
    ~IntervalLog();
    IntervalLog(const IntervalLog&) = delete;
    IntervalLog& operator=(const IntervalLog&) = delete;

    // Creates the folder if needed and opens the first file with its header.
    // False, with error(), when that fails.
    bool start(const QDateTime& now);
    // One row of `values` (as many as the columns). False, with error(),
    // when the write fails: the log is then stopped.
    bool write(const QDateTime& now, double elapsed_seconds, const std::vector<double>& values);
    // Syncs and closes the file.
    void stop();

    bool active() const;
    // Why the log stopped or did not start; empty while it runs.
    QString error() const;
    // The file being written (or last written).
    QString file_path() const;

private:
    struct File;
    class Syncer;

    bool open(const QDateTime& local);
    // Hands the file to the syncing worker: a copy of its descriptor, or
    // (final) the descriptor itself, closed there.
    void sync(bool final);
    void close_file();
    bool fail(const QString& message);

    Options m_options;
    File* m_file = nullptr;
    std::unique_ptr<Syncer> m_syncer;
    QString m_error;
    QString m_path;
    QDateTime m_last_sync;
};

}  // namespace veltrane::views
