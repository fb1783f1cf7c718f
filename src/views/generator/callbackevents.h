#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace veltrane::generators {

// What the output callback has to say, for the GUI thread to log.
struct CallbackEvent {
    enum Kind : std::uint8_t { Status, Stopping };
    Kind kind = Status;
    unsigned long status = 0;  // PortAudio's status flags
    double t_stop = 0.0;       // fade-out time left, s
    unsigned long frames = 0;
};

// A fixed single-producer single-consumer queue of callback events. A full
// queue drops the new event and counts it: the audio thread never waits.
// Thread contract: push() on the audio thread, pop() and dropped() on the GUI
// thread.
class CallbackEvents {
public:
    static constexpr std::size_t kCapacity = 64;  // power of two

    bool push(const CallbackEvent& event) {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head - m_tail.load(std::memory_order_acquire) == kCapacity) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        m_events[head % kCapacity] = event;
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }

    bool pop(CallbackEvent& event) {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail == m_head.load(std::memory_order_acquire))
            return false;
        event = m_events[tail % kCapacity];
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Events dropped since the last call.
    std::uint64_t take_dropped() { return m_dropped.exchange(0, std::memory_order_relaxed); }

private:
    std::array<CallbackEvent, kCapacity> m_events{};
    std::atomic<std::size_t> m_head{0};
    std::atomic<std::size_t> m_tail{0};
    std::atomic<std::uint64_t> m_dropped{0};
};

}  // namespace veltrane::generators
