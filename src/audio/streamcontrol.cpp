#include "audio/streamcontrol.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace veltrane::audio {

class StreamControl::Worker {
public:
    // The thread holds its own reference: an abandoned worker outlives us.
    static std::shared_ptr<Worker> create() {
        auto w = std::make_shared<Worker>();
        w->m_thread = std::thread([w] { w->loop(); });
        return w;
    }

    std::future<void> post(std::function<void()> job) {
        std::packaged_task<void()> task(std::move(job));
        auto future = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(task));
        }
        m_cv.notify_one();
        return future;
    }

    void quit(bool join) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_one();
        if (join)
            m_thread.join();
        else
            m_thread.detach();
    }

private:
    void loop() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [&] { return m_quit || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                task = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::packaged_task<void()>> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};

StreamControl::StreamControl(std::chrono::milliseconds deadline) : m_deadline(deadline) {}

StreamControl::~StreamControl() {
    if (m_worker)
        m_worker->quit(true);
}

bool StreamControl::run(std::function<void()> job) {
    if (!m_worker)
        m_worker = Worker::create();
    auto future = m_worker->post(std::move(job));
    if (future.wait_for(m_deadline) != std::future_status::ready) {
        m_worker->quit(false);
        m_worker.reset();
        m_overran = true;
        return false;
    }
    future.get();
    return true;
}

}  // namespace veltrane::audio
