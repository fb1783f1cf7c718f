/*
 * Hands a delay search from the owner thread to one worker thread. submit() copies the signals and
 * averages into a Job under the mutex and wakes run(). run() takes the job and computes
 * correlate() then refine() with the lock released, then stores the result for take(). m_pending
 * holds at most one waiting job and m_working marks the one in progress; m_idle tells wait_idle()
 * when both are clear.
 */
#include "views/transfer/transferdelayworker.h"

#include <chrono>
#include <exception>
#include <limits>
#include <utility>

namespace veltrane::views {

// The thread starts here, so m_thread must stay the last member: every member run() touches is
// built before it.
TransferDelayWorker::TransferDelayWorker() : m_thread([this] { run(); }) {}

TransferDelayWorker::~TransferDelayWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // A job still waiting when run() sees m_stop is dropped; join() waits only for the one already
    // running.
    m_wake.notify_all();
    m_thread.join();
}

void TransferDelayWorker::submit(std::span<const double> reference, std::span<const double> measurement,
                                 const CrossSpectra& spectra) {
    Job job;
    job.reference.assign(reference.begin(), reference.end());
    job.measurement.assign(measurement.begin(), measurement.end());
    job.gxy.assign(spectra.gxy.begin(), spectra.gxy.end());
    job.gxx.assign(spectra.gxx.begin(), spectra.gxx.end());
    job.gyy.assign(spectra.gyy.begin(), spectra.gyy.end());
    job.fft_size = spectra.fft_size;
    job.frames = spectra.frames;
    {
        std::lock_guard lock(m_mutex);
        // An older job that has not started yet is replaced, so only the newest copy is searched.
        m_pending = std::move(job);
    }
    m_wake.notify_one();
}

bool TransferDelayWorker::busy() const {
    std::lock_guard lock(m_mutex);
    return m_pending.has_value() || m_working;
}

std::optional<double> TransferDelayWorker::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_result, std::nullopt);
}

bool TransferDelayWorker::wait_idle(double timeout_seconds) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                           [&] { return !m_pending && !m_working; });
}

void TransferDelayWorker::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || m_pending; });
        if (m_stop)
            return;
        Job job = std::move(*m_pending);
        m_pending.reset();
        m_working = true;
        // Unlocked, so submit(), busy() and take() never wait on the search.
        lock.unlock();

        double found = std::numeric_limits<double>::quiet_NaN();
        try {
            const double coarse = m_search.correlate(job.reference, job.measurement);
            found = DelaySearch::refine({job.gxy, job.gxx, job.gyy, job.fft_size, job.frames}, coarse);
        } catch (const std::exception&) {
            // Out of memory for the correlation: nothing found, and the
            // program goes on.
        }

        lock.lock();
        m_working = false;
        m_result = found;
        m_idle.notify_all();
    }
}

}  // namespace veltrane::views
