#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "logging/streamtologger.h"

namespace veltrane::logging {

// Replaces standard output and standard error of the whole process by the
// log: records on logger STDOUT at INFO and on STDERR at ERROR.
//
// Design: the file descriptors 1 and 2 themselves are redirected into pipes,
// so everything lands in the log whoever writes it: std::cout/std::cerr
// (synchronised with C stdio), printf, and native libraries writing straight
// to the descriptors (audio drivers, Mesa, Qt before its message handler).
// One reader thread collects what arrives and hands each chunk that ends at
// a line end to a StreamToLogger; a trailing partial line is handed over once
// its line end arrives or after a short pause, so nothing lingers unlogged.
//
// Thread contract: construct and destroy on one thread (start-up/shut-down).
// drain() may be called from any thread but the reader's own. The records
// are logged from the reader thread.
class StdStreamRedirector {
public:
    StdStreamRedirector();
    ~StdStreamRedirector();

    StdStreamRedirector(const StdStreamRedirector&) = delete;
    StdStreamRedirector& operator=(const StdStreamRedirector&) = delete;

    // Blocks (briefly, bounded) until everything written to the redirected
    // streams so far has been logged.
    void drain();

    // A descriptor still connected to the original standard error.
    int original_stderr() const;

private:
    struct Channel {
        int target = -1;  // 1 or 2
        int saved = -1;   // the original, to restore
        int read = -1;    // our end of the pipe
        std::string pending;
        std::unique_ptr<StreamToLogger> sink;
    };

    void run();
    void run_channel(Channel& c);
    bool read_available(Channel& c);
    void emit_lines(Channel& c, bool all);
    void restore();

    Channel m_channels[2];
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
#ifdef _WIN32
    std::thread m_readers[2];  // anonymous pipes cannot be polled there
#endif
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_drainRequested = 0;
    std::uint64_t m_drainDone = 0;
};

}  // namespace veltrane::logging
