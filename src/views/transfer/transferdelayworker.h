#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "views/transfer/delaysearch.h"

namespace veltrane::views {

// Runs a DelaySearch on a thread of its own: a search at the largest FFT size
// is several milliseconds of work, too long to hold up the GUI thread (and
// with it the capture), and tracking repeats it every second.
//
// Thread contract: every public function runs on one owner thread (the GUI
// thread). submit copies what the search needs; the lock is held only to
// hand it over and to take the result, never while the worker computes.
// One search runs at a time; one submitted meanwhile waits, and a newer
// one replaces it. Destruction waits for a running search (milliseconds).
class TransferDelayWorker {
public:
    TransferDelayWorker();
    ~TransferDelayWorker();
    TransferDelayWorker(const TransferDelayWorker&) = delete;
    TransferDelayWorker& operator=(const TransferDelayWorker&) = delete;

    void submit(std::span<const double> reference, std::span<const double> measurement,
                const CrossSpectra& spectra);
    // A search submitted and not yet taken.
    bool busy() const;
    // The newest finished search, once: seconds, or NaN when there was
    // nothing to find.
    std::optional<double> take();
    // Blocks until no search waits or runs; false on timeout (tests).
    bool wait_idle(double timeout_seconds);

private:
    struct Job {
        std::vector<double> reference;
        std::vector<double> measurement;
        std::vector<std::complex<double>> gxy;
        std::vector<double> gxx;
        std::vector<double> gyy;
        int fft_size = 0;
        std::int64_t frames = 0;
    };
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Job> m_pending;
    bool m_working = false;
    bool m_stop = false;
    std::optional<double> m_result;
    // The worker's own.
    DelaySearch m_search;
    std::thread m_thread;
};

}  // namespace veltrane::views
