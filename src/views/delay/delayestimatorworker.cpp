/*
 * Hands stereo sample blocks and delay-range changes from the owner thread to a background thread
 * that feeds them to a Delay_Analysis, then publishes that analysis's results for snapshot(). The
 * owner appends to shared inboxes under one mutex and wakes the worker. The worker swaps the
 * inboxes out, drops the lock and pushes the blocks one at a time, applying any pending range
 * before the next block. A cancel flag, raised with each new range and on destruction, makes the
 * worker take up the range partway through a batch. The destructor does not join: the thread goes
 * to a process-wide reaper that joins it once it has finished.
 */
#include "views/delay/delayestimatorworker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::views {

namespace {

using Clock = std::chrono::steady_clock;

// Threads of workers whose owner is gone, still finishing a stage of FFT
// work that cannot be interrupted. Joined once done, at the latest at exit.
class Reaper {
public:
    // Built on first use and destroyed at exit, when its destructor joins every thread still
    // listed and so waits for them.
    static Reaper& instance() {
        static Reaper reaper;
        return reaper;
    }
    ~Reaper() {
        for (auto& [thread, finished] : m_threads)
            thread.join();
    }
    void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> finished) {
        std::lock_guard lock(m_mutex);
        // Each adoption first joins and drops the threads whose flag says run() returned, so the
        // list holds only threads that may still be running.
        std::erase_if(m_threads, [](auto& entry) {
            if (!entry.second->load())
                return false;
            entry.first.join();
            return true;
        });
        m_threads.emplace_back(std::move(thread), std::move(finished));
    }

private:
    std::mutex m_mutex;
    // Each thread is paired with the flag its lambda sets after run() returns.
    std::vector<std::pair<std::thread, std::shared_ptr<const std::atomic<bool>>>> m_threads;
};

}  // namespace

struct Delay_Estimator_Worker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    // Under the mutex: what waits for the worker, and what it last published.
    std::vector<double> inbox0;
    // The inboxes grow in step, and the lengths in `blocks` sum to the size of each inbox; all
    // three are cleared together.
    std::vector<double> inbox1;
    std::vector<std::size_t> blocks;
    std::optional<double> range;
    std::optional<std::size_t> memory_limit;
    bool stop = false;
    // True from taking the inboxes until the batch ends, so snapshot() and wait_idle() count a
    // batch in hand as busy.
    bool working = false;
    bool estimating = false;
    Clock::time_point estimating_since;
    Snapshot published;
    // Set by the owner with a new range or at the end: the estimate in
    // flight stops at its next stage.
    std::atomic<bool> cancel{false};
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    // The worker's own.
    Delay_Analysis analysis;

    // With the mutex held.
    void publish() {
        published.result = analysis.result();
        published.windows = analysis.windows();
        published.allocated_bytes = analysis.allocated_bytes();
        published.window_length = analysis.window_length();
        published.delayrange = analysis.delayrange();
    }
    // With the mutex held: the new range to apply (outside the lock: it
    // reallocates the histories), if any.
    std::optional<double> take_range() {
        // Reset under the mutex before the range is read, so a set_delayrange() that comes after
        // this raises cancel again and leaves its range pending.
        cancel = false;
        // The limit is applied before the range is taken, so that range is set under it.
        if (memory_limit)
            analysis.set_memory_limit(*std::exchange(memory_limit, std::nullopt));
        return std::exchange(range, std::nullopt);
    }
    // Without the mutex: runs one step of the analysis and, if `report`,
    // reports a failure of it (for the range `range`) instead of letting it
    // end the thread and with it the program. False when it failed.
    template <class Step>
    bool guarded(double range, Step step, bool report = true) {
        // `report` false swallows the failure, so a failing window that repeats is reported once.
        try {
            step();
            return true;
        } catch (const std::bad_alloc&) {
            if (report)
                fail(range, true, {});
        } catch (const std::exception& e) {
            if (report)
                fail(range, false, e.what());
        }
        return false;
    }
    // Takes the mutex itself, so guarded() must be called without it held.
    void fail(double range, bool out_of_memory, std::string reason) {
        std::lock_guard lock(mutex);
        ++published.failures;
        published.failed_range = range;
        published.out_of_memory = out_of_memory;
        published.reason = std::move(reason);
        publish();
    }
};

// Published before the thread starts, so the first snapshot shows the analysis's initial values;
// the lambda holds its own reference to State, which outlives the owner.
Delay_Estimator_Worker::Delay_Estimator_Worker() : m_state(std::make_shared<State>()) {
    m_state->publish();
    m_thread = std::thread([state = m_state] {
        run(*state);
        state->finished->store(true);
    });
}

// Stop and cancel are set under the lock, so both the wait predicate and the checks after each
// estimate see them.
Delay_Estimator_Worker::~Delay_Estimator_Worker() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
        m_state->cancel = true;
    }
    m_state->wake.notify_all();
    Reaper::instance().adopt(std::move(m_thread), m_state->finished);
}

void Delay_Estimator_Worker::run(State& s) {
    std::vector<double> work0;
    std::vector<double> work1;
    std::vector<std::size_t> blocks;
    bool pushing_fails = false;
    std::unique_lock lock(s.mutex);
    for (;;) {
        // A memory limit alone wakes nothing: it waits for the next range or block.
        s.wake.wait(lock, [&] { return s.stop || s.range || !s.blocks.empty(); });
        if (s.stop)
            return;
        std::optional<double> range = s.take_range();
        // The swap hands the worker's emptied buffers back as inboxes, so their capacity is
        // reused.
        std::swap(work0, s.inbox0);
        std::swap(work1, s.inbox1);
        std::swap(blocks, s.blocks);
        s.working = true;
        lock.unlock();

        // A range that applies resets pushing_fails, so a failure under the new range is reported
        // again.
        const auto apply = [&](double r) {
            if (s.guarded(r, [&] { s.analysis.set_delayrange(r); }))
                pushing_fails = false;
        };
        std::size_t at = 0;
        for (const std::size_t length : blocks) {
            if (range)
                apply(*std::exchange(range, std::nullopt));
            const auto windows = s.analysis.windows();
            // When this block reaches the next window, the push will compute an estimate, so its
            // start time is published for estimate_seconds.
            if (Delay_Analysis::decimated_length(static_cast<std::int64_t>(length)) >=
                s.analysis.until_next_window()) {
                lock.lock();
                s.estimating = true;
                s.estimating_since = Clock::now();
                lock.unlock();
            }
            // A window that fails fails again at every hop until the range
            // changes: reported once.
            pushing_fails = !s.guarded(
                s.analysis.delayrange(),
                [&] {
                    s.analysis.push(std::span(work0).subspan(at, length),
                                    std::span(work1).subspan(at, length), &s.cancel);
                },
                !pushing_fails);
            at += length;
            // A change in the window count means an estimate completed during this push.
            const bool estimated = s.analysis.windows() != windows;
            // After an estimate or a cancel: stop ends the thread at once, a cancel takes the
            // newest range to apply before the next block, and a new estimate is published.
            if (estimated || s.cancel.load()) {
                lock.lock();
                s.estimating = false;
                if (s.stop)
                    return;
                if (s.cancel.load())
                    range = s.take_range();
                if (estimated)
                    s.publish();
                lock.unlock();
            }
        }
        // A range taken after the last block, or with no blocks at all, is still applied before
        // the batch ends.
        if (range)
            apply(*range);
        work0.clear();
        work1.clear();
        blocks.clear();

        // Publishing and notifying under the lock lets wait_idle() see working false along with
        // the final results.
        lock.lock();
        s.working = false;
        s.publish();
        s.idle.notify_all();
    }
}

void Delay_Estimator_Worker::push(std::span<const double> ch0, std::span<const double> ch1) {
    // An empty block, or channels of unequal length, is dropped without a trace.
    if (ch0.empty() || ch1.size() != ch0.size())
        return;
    {
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        // For example, with 29 s of samples pending, a 2 s block goes over the 30 s limit: the
        // pending 29 s are dropped and only the new 2 s are kept.
        if (s.inbox0.size() + ch0.size() > kMaxPendingFrames) {
            s.inbox0.clear();
            s.inbox1.clear();
            s.blocks.clear();
        }
        s.inbox0.insert(s.inbox0.end(), ch0.begin(), ch0.end());
        s.inbox1.insert(s.inbox1.end(), ch1.begin(), ch1.end());
        s.blocks.push_back(ch0.size());
    }
    m_state->wake.notify_one();
}

void Delay_Estimator_Worker::set_delayrange(double delayrange_s) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->range = delayrange_s;
        // Cancel makes an estimate in flight stop at its next stage and the worker pick up this
        // range afterwards.
        m_state->cancel = true;
    }
    m_state->wake.notify_one();
}

void Delay_Estimator_Worker::set_memory_limit(std::size_t bytes) {
    std::lock_guard lock(m_state->mutex);
    // There is no wake-up: the limit takes effect at the worker's next take_range().
    m_state->memory_limit = bytes;
}

Delay_Estimator_Worker::Snapshot Delay_Estimator_Worker::snapshot() const {
    std::lock_guard lock(m_state->mutex);
    Snapshot snap = m_state->published;
    // Busy also counts pending blocks and a pending range, so it is true from push() until the
    // worker has finished the batch.
    snap.busy = m_state->working || !m_state->blocks.empty() || m_state->range;
    snap.estimating = m_state->estimating;
    if (snap.estimating)
        snap.estimate_seconds =
            std::chrono::duration<double>(Clock::now() - m_state->estimating_since).count();
    return snap;
}

bool Delay_Estimator_Worker::wait_idle(double timeout_seconds) {
    std::unique_lock lock(m_state->mutex);
    // The idle condition is signalled only at the end of a batch; on timeout, wait_for still
    // checks the predicate once more before returning false.
    return m_state->idle.wait_for(lock, std::chrono::duration<double>(timeout_seconds), [&] {
        return !m_state->working && m_state->blocks.empty() && !m_state->range;
    });
}

}  // namespace veltrane::views
