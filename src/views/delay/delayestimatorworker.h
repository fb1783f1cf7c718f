#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "views/delay/delayanalysis.h"

namespace veltrane::views {

// Runs a Delay_Analysis on a thread of its own: over a long range one
// estimate is seconds of FFT work, which must never hold up the GUI thread
// (and with it the capture).
//
// Thread contract: every public function runs on one owner thread (the GUI
// thread). They take the worker's lock only to hand samples, the range or
// results over, never while it computes, and they never wait for it (but
// wait_idle, for tests and benchmarks). The worker thread alone touches the
// analysis. One estimate is in flight at a time; the newest result replaces
// the one before. Samples wait while an estimate runs, up to
// kMaxPendingFrames per channel; more than that (a machine far too slow)
// drops the waiting ones, which leaves a gap in both histories alike.
// Destruction does not wait either: an estimate still running is cut short
// at its next stage and its thread is joined later, at the latest at exit.
// A range that cannot be had (its memory, above all) never ends the
// program: the worker keeps the range before it and reports the failure in
// its snapshot.
class Delay_Estimator_Worker {
public:
    static constexpr std::size_t kMaxPendingFrames = 30 * SAMPLING_RATE;

    struct Snapshot {
        Delay_Result result;
        std::uint64_t windows = 0;
        // Samples wait or the worker takes them in.
        bool busy = false;
        // A window's correlation is being worked out, for `estimate_seconds` so far.
        bool estimating = false;
        double estimate_seconds = 0.0;
        std::size_t allocated_bytes = 0;
        std::int64_t window_length = 0;
        // The range in effect, seconds.
        double delayrange = Delay_Analysis::DEFAULT_DELAYRANGE;
        // Ranges refused so far, and the latest: the range asked for and
        // whether memory was the reason (otherwise `reason` says what was).
        std::uint64_t failures = 0;
        double failed_range = 0.0;
        bool out_of_memory = false;
        std::string reason;
    };

    Delay_Estimator_Worker();
    ~Delay_Estimator_Worker();
    Delay_Estimator_Worker(const Delay_Estimator_Worker&) = delete;
    Delay_Estimator_Worker& operator=(const Delay_Estimator_Worker&) = delete;

    // One block of both channels (equal lengths).
    void push(std::span<const double> ch0, std::span<const double> ch1);
    // Applies before the samples pushed after it; cuts short an estimate of
    // the old range.
    void set_delayrange(double delayrange_s);
    // The most memory a range may take (see Delay_Analysis), for the ranges
    // set after it.
    void set_memory_limit(std::size_t bytes);
    Snapshot snapshot() const;
    // Blocks until everything handed over is analysed; false on timeout.
    bool wait_idle(double timeout_seconds);

private:
    struct State;
    static void run(State& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace veltrane::views
