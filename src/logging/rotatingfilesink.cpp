/*
 * Writes formatted spdlog records straight to a file descriptor and rotates the file by size.
 * sink_it_ formats a record, calls rollover when the record would reach m_limit, then writes the
 * whole record with write_all and adds its length to m_size. rollover shifts the numbered backups,
 * moves the live file to backup 1 and reopens; if that move fails, it keeps appending to the live
 * file and raises m_limit instead.
 */
#include "logging/rotatingfilesink.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <spdlog/common.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/log.h"

namespace veltrane::logging {

namespace fs = std::filesystem;

namespace {
// Truncates when a fresh file follows a rollover and appends otherwise; the descriptor is not
// inherited by child processes.
int open_log(const fs::path& path, bool truncate) {
#ifdef _WIN32
    return _wopen(path.c_str(),
                  _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (truncate ? _O_TRUNC : _O_APPEND),
                  _S_IREAD | _S_IWRITE);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0644);
#endif
}

// Whole buffer or failure.
bool write_all(int fd, const char* data, std::size_t size) {
    // Loops because one write may take only part of the buffer. An interrupted POSIX write is
    // retried; any other failure, or a count of zero, returns false.
    while (size > 0) {
#ifdef _WIN32
        int n = _write(fd, data, static_cast<unsigned>(size));
#else
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
#endif
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

RotatingFileSink::RotatingFileSink(fs::path path, std::size_t max_bytes, int backup_count)
    : m_path(std::move(path)), m_maxBytes(max_bytes), m_limit(max_bytes), m_backupCount(backup_count) {
    set_formatter_(logging::make_formatter());
    open();
}

RotatingFileSink::~RotatingFileSink() {
    close();
}

std::size_t RotatingFileSink::size() {
    std::lock_guard lock(mutex_);
    return m_size;
}

void RotatingFileSink::open() {
    m_fd = open_log(m_path, false);
    if (m_fd < 0)
        throw spdlog::spdlog_ex("cannot open log file " + m_path.string(), errno);
    std::error_code ec;
    auto size = fs::file_size(m_path, ec);
    // A size that cannot be read counts as an empty file, which is not rolled over before a record
    // has been written to it.
    m_size = ec ? 0 : static_cast<std::size_t>(size);
}

void RotatingFileSink::close() {
    if (m_fd >= 0) {
#ifdef _WIN32
        _close(m_fd);
#else
        ::close(m_fd);
#endif
        m_fd = -1;
    }
}

fs::path RotatingFileSink::backup(int index) const {
    fs::path p = m_path;
    // Two appends: "." + std::string inlines to a copy that GCC 12 at -O3
    // takes for an overlapping one (-Wrestrict).
    p += ".";
    p += std::to_string(index);
    return p;
}

void RotatingFileSink::rollover() {
    close();
    std::error_code ec;
    // A rename that fails (a backup held open elsewhere) must not stop
    // logging: the worst case is a lost backup, never a lost record.
    bool moved = m_backupCount <= 0;
    if (m_backupCount > 0) {
        // With 5 backups, name.4 becomes name.5 and so on down to name.1 becoming name.2, each
        // target removed first; the live file then becomes name.1.
        for (int i = m_backupCount - 1; i >= 1; --i) {
            fs::path src = backup(i);
            if (fs::exists(src, ec)) {
                fs::remove(backup(i + 1), ec);
                fs::rename(src, backup(i + 1), ec);
            }
        }
        fs::remove(backup(1), ec);
        fs::rename(m_path, backup(1), ec);
        // Only the rename of the live file decides whether a fresh file is started.
        moved = !ec;
    }
    // The live file is still there when its rename failed: keep appending to
    // it and try again once it has grown by another full file.
    m_fd = open_log(m_path, moved);
    if (m_fd < 0)
        throw spdlog::spdlog_ex("cannot reopen log file " + m_path.string(), errno);
    if (moved) {
        m_size = 0;
        m_limit = m_maxBytes;
    } else {
        // Example: a failed rename at 100010 bytes, with a maximum of 100000, moves the limit to
        // 200010.
        m_limit = m_size + m_maxBytes;
        const std::string line =
            "veltrane: cannot rotate the log file " + m_path.string() + ": " + ec.message() + "\n";
#ifdef _WIN32
        (void)_write(logging::diagnostic_fd(), line.data(), static_cast<unsigned>(line.size()));
#else
        (void)!::write(logging::diagnostic_fd(), line.data(), line.size());
#endif
    }
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    // A maximum of 0 turns rotation off. With a maximum of 100000, a 60-byte record arriving at
    // 99950 bytes rolls over first, because 100010 reaches the limit.
    if (m_maxBytes > 0 && m_size > 0 && m_size + buf.size() >= m_limit)
        rollover();
    // The descriptor is closed here only after a rollover failed to reopen the file, so the next
    // record tries again.
    if (m_fd < 0)
        open();
    if (!write_all(m_fd, buf.data(), buf.size()))
        throw spdlog::spdlog_ex("cannot write log file " + m_path.string(), errno);
    m_size += buf.size();
}

void RotatingFileSink::flush_() {}

}  // namespace veltrane::logging
