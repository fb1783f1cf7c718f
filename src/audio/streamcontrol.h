#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace veltrane::audio {

// Runs stream opens, starts, stops and closes on a worker thread, so that a
// driver that never returns (a sound server gone away or suspended) cannot
// hang the GUI thread. Jobs run one at a time, in the order given. A job
// still running at its deadline (counted from its own start) is abandoned
// with its worker, which is never joined; the jobs queued behind it go on
// on a fresh worker.
//
// The caller either waits for a job up to its deadline (run) or only for a
// short budget and learns the outcome later (submit, then check): the GUI
// thread need never wait the whole deadline.
//
// Thread contract: every method on one thread (the GUI thread); jobs run on
// a worker and must not touch GUI objects. The destructor does not wait:
// a job owns what it touches (captured by value), or its owner waits for it
// with run() before going.
class StreamControl {
public:
    enum class Outcome { Pending, Done, Failed, Overran };

    // How one submitted job ended, as far as is known yet.
    class Ticket {
    public:
        Outcome outcome() const { return m_outcome.load(std::memory_order_acquire); }
        // The failed job's exception (Failed only).
        std::exception_ptr error() const { return m_error; }

    private:
        friend class StreamControl;
        std::function<void()> m_job;
        std::atomic<Outcome> m_outcome{Outcome::Pending};
        std::exception_ptr m_error;
    };
    using TicketPtr = std::shared_ptr<const Ticket>;

    explicit StreamControl(std::chrono::milliseconds deadline);
    ~StreamControl();
    StreamControl(const StreamControl&) = delete;
    StreamControl& operator=(const StreamControl&) = delete;

    // True when the job finished in time; its exception, if any, is rethrown
    // here. False when it overran its deadline: it may still finish later.
    bool run(std::function<void()> job);
    // Queues the job and waits for it at most `budget`; the ticket tells how
    // it went, then or later (check).
    TicketPtr submit(std::function<void()> job, std::chrono::milliseconds budget = {});
    // The ticket's outcome now; a job past its deadline is given up here.
    Outcome check(const TicketPtr& ticket);
    // Whether no job is queued or running.
    bool idle();

    std::chrono::milliseconds deadline() const { return m_deadline; }
    // Whether some job of this control ever overran its deadline.
    bool anyOverran() const { return m_overran; }
    // Jobs of any control, in the whole process, that overran and have not
    // returned yet: the audio library must not be restarted under them.
    static int stuck() { return s_stuck.load(std::memory_order_acquire); }
    // Jobs of any control, in the whole process, queued or not returned yet.
    static int busy() { return s_busy.load(std::memory_order_acquire); }

private:
    struct Core;
    using Clock = std::chrono::steady_clock;
    // Gives up a running job past its deadline; with the core locked.
    void supervise();
    void spawn();
    static void work(std::shared_ptr<Core> core, std::uint64_t generation);

    std::chrono::milliseconds m_deadline;
    std::shared_ptr<Core> m_core;
    bool m_overran = false;
    static inline std::atomic<int> s_stuck{0};
    static inline std::atomic<int> s_busy{0};
};

}  // namespace veltrane::audio
