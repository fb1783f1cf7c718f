/*
 * An spdlog sink that appends formatted records to one file and rotates it by size. m_size counts
 * the bytes in the live file; it is seeded from the file's length on open and grows with each
 * write. Before a record that would reach the limit, the file is closed, backups path.1 to path.N
 * shift up by one, the live file becomes path.1, and a new empty file is opened.
 */
#include "app/rotatingfilesink.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <spdlog/common.h>

#include "core/log.h"

namespace veltrane::app {

namespace fs = std::filesystem;

RotatingFileSink::RotatingFileSink(fs::path path, std::size_t max_bytes, int backup_count)
    : m_path(std::move(path)), m_maxBytes(max_bytes), m_backupCount(backup_count) {
    set_formatter_(logging::make_formatter());
    open();
}

RotatingFileSink::~RotatingFileSink() { close(); }

std::size_t RotatingFileSink::size() {
    std::lock_guard lock(mutex_);
    return m_size;
}

void RotatingFileSink::open() {
#ifdef _WIN32
    m_file = _wfopen(m_path.c_str(), L"ab");
#else
    m_file = std::fopen(m_path.c_str(), "ab");
#endif
    if (!m_file)
        throw spdlog::spdlog_ex("cannot open log file " + m_path.string(), errno);
    std::fseek(m_file, 0, SEEK_END);
    long pos = std::ftell(m_file);
    // ftell gives -1 on failure; that and an empty file both count as size 0.
    m_size = pos > 0 ? static_cast<std::size_t>(pos) : 0;
}

void RotatingFileSink::close() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

fs::path RotatingFileSink::backup(int index) const {
    fs::path p = m_path;
    p += "." + std::to_string(index);
    return p;
}

void RotatingFileSink::rollover() {
    close();
    std::error_code ec;
    // A rename that fails (a backup held open elsewhere) must not stop
    // logging: the worst case is a lost backup, never a lost record.
    if (m_backupCount > 0) {
        // Runs from the oldest so nothing is overwritten before it moves: with 3 backups, .2 goes
        // to .3, replacing the old .3, then .1 goes to .2.
        for (int i = m_backupCount - 1; i >= 1; --i) {
            fs::path src = backup(i);
            if (fs::exists(src, ec)) {
                fs::remove(backup(i + 1), ec);
                fs::rename(src, backup(i + 1), ec);
            }
        }
        fs::remove(backup(1), ec);
        fs::rename(m_path, backup(1), ec);
    }
#ifdef _WIN32
    // Truncating: if the rename failed, the old contents are dropped instead of appended to.
    m_file = _wfopen(m_path.c_str(), L"wb");
#else
    m_file = std::fopen(m_path.c_str(), "wb");
#endif
    if (!m_file)
        throw spdlog::spdlog_ex("cannot reopen log file " + m_path.string(), errno);
    m_size = 0;
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    // Example: limit 1000, size 950, a 60-byte record rotates first. m_size > 0 keeps a record
    // bigger than the limit from rotating an empty file each time.
    if (m_maxBytes > 0 && m_size > 0 && m_size + buf.size() >= m_maxBytes)
        rollover();
    // Reopens when an earlier rollover threw before reopening.
    if (!m_file)
        open();
    std::size_t written = std::fwrite(buf.data(), 1, buf.size(), m_file);
    // Counts what was actually written, even on a short write, so the size stays true.
    m_size += written;
    if (written != buf.size())
        throw spdlog::spdlog_ex("cannot write log file " + m_path.string(), errno);
}

void RotatingFileSink::flush_() {
    if (m_file)
        std::fflush(m_file);
}

}  // namespace veltrane::app
