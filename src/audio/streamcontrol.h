#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace veltrane::audio {

// Runs stream starts and stops on a worker thread and waits for them at most
// a deadline, so a driver that never returns (a sound server gone away)
// cannot hang the GUI thread. A job that overruns keeps its worker; that
// worker is abandoned (never joined) and the next job gets a fresh one.
//
// Thread contract: run() and the destructor on one thread (the GUI thread);
// jobs run on the worker and must not touch GUI objects.
class StreamControl {
public:
    explicit StreamControl(std::chrono::milliseconds deadline);
    ~StreamControl();
    StreamControl(const StreamControl&) = delete;
    StreamControl& operator=(const StreamControl&) = delete;

    // True when the job finished in time; its exception, if any, is rethrown
    // here. False when the deadline passed: the job may still finish later.
    bool run(std::function<void()> job);

    std::chrono::milliseconds deadline() const { return m_deadline; }
    // Whether some job ever overran its deadline.
    bool anyOverran() const { return m_overran; }

private:
    class Worker;
    std::chrono::milliseconds m_deadline;
    std::shared_ptr<Worker> m_worker;
    bool m_overran = false;
};

}  // namespace veltrane::audio
