/*
 * Redirects descriptors 1 and 2 into pipes and turns what arrives into log records. On POSIX, one
 * thread in run polls both read ends and a wake pipe: the destructor writes 's' to stop it, and
 * drain() writes 'd' and waits on m_cv until m_drainDone reaches its request. On Windows, each
 * channel has a blocking reader in run_channel that ends at the EOF restore() produces. Both paths
 * collect text in a channel's pending and hand complete lines to its StreamToLogger through
 * emit_lines.
 */
#include "logging/stdstreamredirector.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

#include "core/error.h"
#include "core/log.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace veltrane::logging {

namespace {
// Cap on a channel's buffered text: past it, the text is logged without waiting for a line end, so
// a stream that never writes one cannot grow memory without bound.
constexpr std::size_t kMaxPending = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

void flush_std_streams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}
}  // namespace

void StdStreamRedirector::emit_lines(Channel& c, bool all) {
    if (c.pending.empty())
        return;
    if (all || c.pending.size() > kMaxPending) {
        c.sink->write(c.pending);
        c.pending.clear();
        return;
    }
    // Example: with "a" and "b" each followed by a line end and a trailing "c", both lines are
    // logged and "c" waits for more text.
    auto pos = c.pending.find_last_of('\n');
    if (pos == std::string::npos)
        return;
    c.sink->write(std::string_view(c.pending).substr(0, pos + 1));
    c.pending.erase(0, pos + 1);
}

int StdStreamRedirector::original_stderr() const {
    return m_channels[1].saved >= 0 ? m_channels[1].saved : 2;
}

#ifndef _WIN32

namespace {
void make_pipe(int p[2]) {
    if (::pipe(p) != 0)
        throw Error(std::string("Cannot create a pipe for the standard streams: ") + std::strerror(errno));
    ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(p[1], F_SETFD, FD_CLOEXEC);
}
void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}
}  // namespace

StdStreamRedirector::StdStreamRedirector() {
    // Flushed first so that text already buffered in the C and C++ streams goes to the original
    // outputs rather than the log.
    flush_std_streams();
    const struct {
        int fd;
        const char* name;
        spdlog::level::level_enum level;
    } streams[2] = {{1, "STDOUT", spdlog::level::info}, {2, "STDERR", spdlog::level::err}};
    try {
        make_pipe(m_wake);
        // Both ends of the wake pipe are non-blocking: run() can empty it until EAGAIN, and a
        // writer never blocks when the pipe is full.
        set_nonblocking(m_wake[0]);
        set_nonblocking(m_wake[1]);
        for (int i = 0; i < 2; ++i) {
            Channel& c = m_channels[i];
            c.sink = std::make_unique<StreamToLogger>(logging::get(streams[i].name), streams[i].level);
            int p[2];
            make_pipe(p);
            c.read = p[0];
            set_nonblocking(c.read);
            // A closed descriptor (started detached) has nothing to restore.
            c.saved = ::fcntl(streams[i].fd, F_DUPFD_CLOEXEC, 3);
            c.target = streams[i].fd;
            // dup2 leaves the new descriptor inheritable: child processes
            // write into the log too.
            if (::dup2(p[1], c.target) < 0) {
                int err = errno;
                ::close(p[1]);
                throw Error(std::string("Cannot redirect the standard streams: ") + std::strerror(err));
            }
            ::close(p[1]);
        }
    } catch (...) {
        // restore() puts back any stream already redirected; then the read ends and wake
        // descriptors opened so far are closed before the exception is rethrown.
        restore();
        for (Channel& c : m_channels)
            if (c.read >= 0)
                ::close(c.read);
        for (int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
        throw;
    }
    // A pipe makes stdout fully buffered; lines should reach the log promptly.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // Diagnostics, such as a failed log rotation, go to the original standard error and not into
    // the pipe that feeds the log.
    logging::set_diagnostic_fd(original_stderr());
    m_thread = std::thread(&StdStreamRedirector::run, this);
}

StdStreamRedirector::~StdStreamRedirector() {
    flush_std_streams();
    // Reset before restore(), which closes the saved descriptor that original_stderr() returned.
    logging::set_diagnostic_fd(2);
    restore();
    // The stop byte makes run() collect and log whatever remains, then leave its loop.
    char stop = 's';
    (void)!::write(m_wake[1], &stop, 1);
    if (m_thread.joinable())
        m_thread.join();
    for (Channel& c : m_channels)
        if (c.read >= 0)
            ::close(c.read);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void StdStreamRedirector::restore() {
    for (Channel& c : m_channels) {
        if (c.target < 0)
            continue;
        if (c.saved >= 0) {
            ::dup2(c.saved, c.target);
            ::close(c.saved);
        } else {
            ::close(c.target);
        }
        c.saved = -1;
        c.target = -1;
    }
}

bool StdStreamRedirector::read_available(Channel& c) {
    char buf[kReadChunk];
    for (;;) {
        // Reads until the pipe is empty: returns true at EAGAIN, and false at EOF or on any other
        // error, after which the caller closes the read end.
        ssize_t n = ::read(c.read, buf, sizeof buf);
        if (n > 0) {
            c.pending.append(buf, static_cast<std::size_t>(n));
            if (c.pending.size() > kMaxPending)
                emit_lines(c, false);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void StdStreamRedirector::run_channel(Channel&) {}

void StdStreamRedirector::run() {
    auto collect = [this](Channel& c) {
        if (c.read < 0)
            return;
        // At EOF or on an error, the read end is closed and the rest is logged, partial line
        // included; from then on poll ignores the negative descriptor.
        if (!read_available(c)) {
            ::close(c.read);
            c.read = -1;
        }
        emit_lines(c, c.read < 0);
    };
    for (;;) {
        bool partial = !m_channels[0].pending.empty() || !m_channels[1].pending.empty();
        pollfd fds[3] = {
            {m_channels[0].read, POLLIN, 0}, {m_channels[1].read, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // While a partial line waits, poll times out after 100 ms; otherwise it waits for data or
        // a wake byte.
        int n = ::poll(fds, 3, partial ? 100 : -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0) {  // a partial line has waited long enough
            for (Channel& c : m_channels)
                emit_lines(c, true);
            continue;
        }
        for (int i = 0; i < 2; ++i)
            if (fds[i].revents != 0)
                collect(m_channels[i]);
        if (fds[2].revents != 0) {
            // Drain bytes and a stop byte can arrive together, so the whole pipe is read and any
            // 's' among the bytes ends the loop.
            bool stop = false;
            char buf[64];
            ssize_t r;
            while ((r = ::read(m_wake[0], buf, sizeof buf)) > 0)
                stop = stop || std::memchr(buf, 's', static_cast<std::size_t>(r)) != nullptr;
            for (Channel& c : m_channels) {
                collect(c);
                emit_lines(c, true);
            }
            {
                std::lock_guard lock(m_mutex);
                // Every request counted so far is marked done, so several drain() calls that woke
                // the thread only once are all answered.
                m_drainDone = m_drainRequested;
            }
            m_cv.notify_all();
            if (stop)
                break;
        }
    }
}

void StdStreamRedirector::drain() {
    // Waiting from the reader thread would mean waiting on itself, and without a thread nothing
    // would answer.
    if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id())
        return;
    flush_std_streams();
    std::unique_lock lock(m_mutex);
    std::uint64_t request = ++m_drainRequested;
    lock.unlock();
    char d = 'd';
    (void)!::write(m_wake[1], &d, 1);
    lock.lock();
    // Bounded to one second, so a stuck reader delays the caller but never hangs it.
    m_cv.wait_for(lock, std::chrono::seconds(1), [&] { return m_drainDone >= request; });
}

#else  // _WIN32

// Anonymous pipes cannot be polled: one blocking reader per stream, ended by
// the EOF that restoring the descriptor produces. A partial line is logged
// when its line end, more text or the EOF arrives.
StdStreamRedirector::StdStreamRedirector() {
    flush_std_streams();
    const struct {
        int fd;
        FILE* stream;
        DWORD handle;
        const char* name;
        spdlog::level::level_enum level;
    } streams[2] = {{1, stdout, STD_OUTPUT_HANDLE, "STDOUT", spdlog::level::info},
                    {2, stderr, STD_ERROR_HANDLE, "STDERR", spdlog::level::err}};
    for (int i = 0; i < 2; ++i) {
        Channel& c = m_channels[i];
        c.sink = std::make_unique<StreamToLogger>(logging::get(streams[i].name), streams[i].level);
        // A GUI process starts without standard streams: give them a descriptor.
        if (_fileno(streams[i].stream) < 0)
            (void)!freopen("NUL", "w", streams[i].stream);
        int p[2];
        if (_pipe(p, 65536, _O_BINARY | _O_NOINHERIT) != 0)
            throw Error("Cannot create a pipe for the standard streams");
        c.read = p[0];
        c.saved = _dup(streams[i].fd);
        c.target = streams[i].fd;
        _dup2(p[1], c.target);
        _close(p[1]);
        // Points the Win32 standard handle at the pipe as well, for code that writes through the
        // handle rather than the descriptor.
        SetStdHandle(streams[i].handle, reinterpret_cast<HANDLE>(_get_osfhandle(c.target)));
    }
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    logging::set_diagnostic_fd(original_stderr());
    for (int i = 0; i < 2; ++i)
        m_readers[i] = std::thread(&StdStreamRedirector::run_channel, this, std::ref(m_channels[i]));
}

StdStreamRedirector::~StdStreamRedirector() {
    flush_std_streams();
    logging::set_diagnostic_fd(2);
    // restore() closes this process's write ends, so each blocking reader gets EOF, logs what is
    // left and returns before the join.
    restore();
    for (auto& t : m_readers)
        if (t.joinable())
            t.join();
    for (Channel& c : m_channels)
        if (c.read >= 0)
            _close(c.read);
}

void StdStreamRedirector::restore() {
    for (Channel& c : m_channels) {
        if (c.target < 0)
            continue;
        if (c.saved >= 0) {
            _dup2(c.saved, c.target);
            _close(c.saved);
        } else {
            _close(c.target);
        }
        c.saved = -1;
        c.target = -1;
    }
}

bool StdStreamRedirector::read_available(Channel& c) {
    char buf[4096];
    int n = _read(c.read, buf, sizeof buf);
    if (n <= 0)
        return false;
    // The mutex keeps the two reader threads from logging at the same time.
    std::lock_guard lock(m_mutex);
    c.pending.append(buf, static_cast<std::size_t>(n));
    emit_lines(c, false);
    return true;
}

void StdStreamRedirector::run_channel(Channel& c) {
    while (read_available(c)) {
    }
    std::lock_guard lock(m_mutex);
    emit_lines(c, true);
}

void StdStreamRedirector::run() {}

void StdStreamRedirector::drain() {
    flush_std_streams();
    // No handshake with the readers here: a fixed pause gives them time to log what was just
    // flushed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

#endif

}  // namespace veltrane::logging
