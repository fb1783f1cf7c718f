/*
 * Runs submitted jobs one at a time on a detached worker thread, with all queue state in a Core
 * shared by the control and every worker it spawns. submit queues a ticket and starts a worker if
 * none is alive. The worker pops tickets, runs each job with the lock released and records Done or
 * Failed. Each public call first runs supervise under the lock. Once the running job is past its
 * deadline, supervise marks it Overran, raises the generation so its worker leaves after the job
 * returns, and spawns a fresh worker for the rest of the queue. Whichever side first moves the
 * ticket's atomic outcome off Pending decides how the job ended.
 */
#include "audio/streamcontrol.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace veltrane::audio {

// Shared by the control and its workers, so an abandoned worker outlives
// the control safely.
struct StreamControl::Core {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Ticket>> queue;
    std::shared_ptr<Ticket> running;
    Clock::time_point started;
    // Workers of an older generation were abandoned: they leave once their
    // job returns and never take another.
    std::uint64_t generation = 0;
    // True from spawn until the worker finds the queue empty or supervise abandons it; submit
    // spawns only when it is false, so one current-generation worker drains the queue.
    bool workerAlive = false;
    bool quit = false;
};

StreamControl::StreamControl(std::chrono::milliseconds deadline)
    : m_deadline(deadline), m_core(std::make_shared<Core>()) {}

// Only signals and does not join. An idle worker wakes, finds the queue empty and leaves; a worker
// with tickets queued keeps running them, since quit only ends the wait.
StreamControl::~StreamControl() {
    std::lock_guard lock(m_core->mutex);
    m_core->quit = true;
    m_core->cv.notify_all();
}

void StreamControl::work(std::shared_ptr<Core> core, std::uint64_t generation) {
    std::unique_lock lock(core->mutex);
    for (;;) {
        // The generation is tested before the queue, so an abandoned worker leaves without taking
        // another ticket.
        core->cv.wait(lock,
                      [&] { return generation != core->generation || core->quit || !core->queue.empty(); });
        if (generation != core->generation)
            return;
        if (core->queue.empty()) {
            core->workerAlive = false;
            return;
        }
        std::shared_ptr<Ticket> ticket = std::move(core->queue.front());
        core->queue.pop_front();
        core->running = ticket;
        core->started = Clock::now();
        // The job runs unlocked so supervise, check and submit on the GUI thread never block
        // behind it.
        lock.unlock();

        Outcome result = Outcome::Done;
        try {
            ticket->m_job();
        } catch (...) {
            ticket->m_error = std::current_exception();
            result = Outcome::Failed;
        }
        // What the job captured goes here too (a stream closing in its
        // destructor), still under the deadline.
        ticket->m_job = nullptr;

        lock.lock();
        Outcome expected = Outcome::Pending;
        // If supervise already set Overran, this job was counted in s_stuck; its late return takes
        // it back out, and the outcome stays Overran.
        if (!ticket->m_outcome.compare_exchange_strong(expected, result, std::memory_order_acq_rel))
            s_stuck.fetch_sub(1, std::memory_order_acq_rel);  // it had overran: it returns at last
        s_busy.fetch_sub(1, std::memory_order_acq_rel);
        // An abandoned worker must not clear running or notify, because running may by now hold
        // the fresh worker's job.
        if (generation != core->generation)
            return;
        core->running = nullptr;
        core->cv.notify_all();
    }
}

void StreamControl::spawn() {
    m_core->workerAlive = true;
    std::thread(&StreamControl::work, m_core, m_core->generation).detach();
}

void StreamControl::supervise() {
    Core& c = *m_core;
    if (!c.running || Clock::now() < c.started + m_deadline)
        return;
    Outcome expected = Outcome::Pending;
    if (c.running->m_outcome.compare_exchange_strong(expected, Outcome::Overran, std::memory_order_acq_rel)) {
        s_stuck.fetch_add(1, std::memory_order_acq_rel);
        m_overran = true;
    }
    // Runs even when the compare-exchange failed because the job has just returned, so its worker
    // is retired all the same. Example: deadline 2000 ms, job started at t=0, check at t=2100:
    // Overran, s_stuck up by one, generation 3 to 4, and queued tickets go to a new generation-4
    // worker.
    c.running = nullptr;
    ++c.generation;
    c.workerAlive = false;
    if (!c.queue.empty())
        spawn();
    c.cv.notify_all();
}

StreamControl::TicketPtr StreamControl::submit(std::function<void()> job, std::chrono::milliseconds budget) {
    auto ticket = std::make_shared<Ticket>();
    ticket->m_job = std::move(job);
    s_busy.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock lock(m_core->mutex);
    // An overrun job is abandoned first, so the new ticket is not queued behind a worker that may
    // never come back.
    supervise();
    m_core->queue.push_back(ticket);
    if (!m_core->workerAlive)
        spawn();
    m_core->cv.notify_all();
    // With the default zero budget it returns at once with the ticket Pending. The wait does not
    // supervise, so an overrun shows only at a later check.
    if (budget.count() > 0)
        m_core->cv.wait_for(lock, budget, [&] { return ticket->outcome() != Outcome::Pending; });
    return ticket;
}

StreamControl::Outcome StreamControl::check(const TicketPtr& ticket) {
    std::lock_guard lock(m_core->mutex);
    supervise();
    return ticket->outcome();
}

bool StreamControl::idle() {
    std::lock_guard lock(m_core->mutex);
    supervise();
    return !m_core->running && m_core->queue.empty();
}

bool StreamControl::run(std::function<void()> job) {
    const TicketPtr ticket = submit(std::move(job));
    {
        std::unique_lock lock(m_core->mutex);
        // Jobs queued before this one may each take up to their deadline.
        while (ticket->outcome() == Outcome::Pending) {
            // While a job runs, wake at its deadline so supervise can abandon it; before a fresh
            // worker has taken a ticket, poll every 10 ms. With a 2 s deadline and two hanging
            // jobs ahead, this job starts only after about 4 s.
            const Clock::time_point until =
                m_core->running ? m_core->started + m_deadline : Clock::now() + std::chrono::milliseconds(10);
            m_core->cv.wait_until(lock, until, [&] { return ticket->outcome() != Outcome::Pending; });
            supervise();
        }
    }
    // An exception thrown after the overrun is not reported, since the worker's compare-exchange
    // then fails and the outcome stays Overran.
    switch (ticket->outcome()) {
        case Outcome::Overran:
            return false;
        case Outcome::Failed:
            std::rethrow_exception(ticket->error());
        default:
            return true;
    }
}

}  // namespace veltrane::audio
