#include "views/common/intervallog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <QDir>
#include <QFile>

namespace veltrane::views {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A cell of the header: quoted where a comma, quote or line break would
// split it.
QString csv_cell(QString text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// ISO 8601 with milliseconds and the local offset, e.g.
// 2026-06-15T23:59:58.250+02:00.
std::string iso_time(const QDateTime& local) {
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() +
           fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// Up to six decimals, trailing zeros dropped: -23.456789, 0.5, 12.
std::string number(double v) {
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{:.6f}", v);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// Writes all of `data`, or gives errno.
int write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// Syncing a file can take long on a busy disk: a worker does it (and closes
// the descriptor it is handed), so the GUI thread only queues the request.
// Thread contract: request() and take_error() on the owner's thread; the
// worker touches only the queue and the error, under the mutex.
class IntervalLog::Syncer {
public:
    Syncer() : m_thread([this] { run(); }) {}
    ~Syncer() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // Syncs `fd` and closes it. A periodic request is dropped while another
    // is still queued; a final one never is.
    void request(int fd, const QString& path, bool final) {
        {
            std::lock_guard lock(m_mutex);
            if (!final && !m_jobs.empty()) {
                ::close(fd);
                return;
            }
            m_jobs.push_back({fd, path});
        }
        m_wake.notify_one();
    }

    QString take_error() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_error, QString());
    }

private:
    struct Job {
        int fd;
        QString path;
    };

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            const Job job = m_jobs.front();
            m_jobs.pop_front();
            lock.unlock();
            // Devices and some file systems cannot sync: nothing is lost.
            const int failed = ::fsync(job.fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
            ::close(job.fd);
            lock.lock();
            if (failed && m_error.isEmpty())
                m_error = QStringLiteral("Cannot write %1: %2").arg(job.path, reason(failed));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    QString m_error;
    bool m_quit = false;
    std::thread m_thread;
};

struct IntervalLog::File {
    int fd = -1;
    QDate date;
    std::int64_t bytes = 0;
    std::int64_t rows = 0;
};

IntervalLog::IntervalLog(Options options) : m_options(std::move(options)) {}

IntervalLog::~IntervalLog() {
    stop();
}

bool IntervalLog::start(const QDateTime& now) {
    stop();
    m_error.clear();
    if (!m_syncer)
        m_syncer = std::make_unique<Syncer>();
    m_syncer->take_error();
    std::error_code ec;
    const std::filesystem::path folder(QFile::encodeName(m_options.folder).toStdString());
    if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec) &&
        ec) {
        m_error = QStringLiteral("Cannot create the folder %1: %2")
                      .arg(m_options.folder, QString::fromStdString(ec.message()));
        return false;
    }
    return open(now.toLocalTime());
}

bool IntervalLog::open(const QDateTime& local) {
    // Named by the time of its first row; a name already holding something
    // (a restart or a full file within the same second) gets a number.
    const QString base = QDir(m_options.folder)
                             .filePath(m_options.prefix + QLatin1Char('-') +
                                       local.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")));
    QString path;
    for (int n = 1;; ++n) {
        path = base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".csv");
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_size == 0)
            break;
    }
    m_path = path;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("Cannot open %1: %2").arg(path, reason(errno)));
    m_file = new File{fd, local.date(), 0, 0};

    QStringList header = {QStringLiteral("time"), QStringLiteral("elapsed_s")};
    for (const QString& column : m_options.columns)
        header << csv_cell(column);
    const std::string line = header.join(QLatin1Char(',')).toStdString() + '\n';
    if (const int error = write_all(fd, line))
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, reason(error)));
    m_file->bytes = static_cast<std::int64_t>(line.size());
    sync(false);
    m_last_sync = local;
    return true;
}

bool IntervalLog::write(const QDateTime& now, double elapsed_seconds, const std::vector<double>& values) {
    if (!m_file)
        return false;
    if (const QString error = m_syncer->take_error(); !error.isEmpty())
        return fail(error);
    const QDateTime local = now.toLocalTime();

    std::string row = iso_time(local) + fmt::format(",{:.3f}", elapsed_seconds);
    for (qsizetype i = 0; i < m_options.columns.size(); ++i) {
        row += ',';
        if (static_cast<std::size_t>(i) < values.size())
            row += number(values[static_cast<std::size_t>(i)]);
    }
    row += '\n';

    const bool new_day = local.date() != m_file->date;
    const bool full = m_options.max_bytes > 0 && m_file->rows > 0 &&
                      m_file->bytes + static_cast<std::int64_t>(row.size()) > m_options.max_bytes;
    if (new_day || full) {
        close_file();
        if (!open(local))
            return false;
    }

    if (const int error = write_all(m_file->fd, row)) {
        // Drop the part of the row that got through: the file ends on a
        // whole row.
        [[maybe_unused]] const int ignored = ::ftruncate(m_file->fd, m_file->bytes);
        return fail(QStringLiteral("Cannot write %1: %2").arg(m_path, reason(error)));
    }
    m_file->bytes += static_cast<std::int64_t>(row.size());
    ++m_file->rows;

    if (!m_last_sync.isValid() || std::abs(m_last_sync.msecsTo(local)) >= 1000LL * m_options.sync_seconds) {
        sync(false);
        m_last_sync = local;
    }
    return true;
}

void IntervalLog::sync(bool final) {
    if (!m_file)
        return;
    if (final) {
        m_syncer->request(m_file->fd, m_path, true);
        m_file->fd = -1;
    } else if (const int fd = ::dup(m_file->fd); fd >= 0) {
        m_syncer->request(fd, m_path, false);
    }
}

void IntervalLog::close_file() {
    sync(true);
    delete m_file;
    m_file = nullptr;
}

bool IntervalLog::fail(const QString& message) {
    m_error = message;
    close_file();
    return false;
}

void IntervalLog::stop() {
    close_file();
}

bool IntervalLog::active() const {
    return m_file != nullptr;
}

QString IntervalLog::error() const {
    return m_error;
}

QString IntervalLog::file_path() const {
    return m_path;
}

}  // namespace veltrane::views
