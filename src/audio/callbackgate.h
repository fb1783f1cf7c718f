#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace veltrane::audio {

// Lets an audio callback into an object only while the object is there. A
// stream whose close hangs in the driver may call back after its owner has
// gone; the callback holds the gate (shared), never the owner alone.
// Thread contract: enter() and leave() on the audio thread; close() on the
// owner's thread.
class CallbackGate {
public:
    // False once closed: the callback must not touch the owner.
    bool enter() {
        if (m_word.fetch_add(1, std::memory_order_acquire) & kClosed) {
            m_word.fetch_sub(1, std::memory_order_release);
            return false;
        }
        return true;
    }
    void leave() { m_word.fetch_sub(1, std::memory_order_release); }

    // Shuts the gate and waits, at most `limit`, for a callback inside to
    // leave (callbacks are short and never block). False when one is still
    // inside: the owner must then keep what the callback reads.
    bool close(std::chrono::milliseconds limit) {
        m_word.fetch_or(kClosed, std::memory_order_acq_rel);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (m_word.load(std::memory_order_acquire) & ~kClosed) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    bool closed() const { return m_word.load(std::memory_order_acquire) & kClosed; }

private:
    static constexpr std::uint32_t kClosed = 1U << 31;
    std::atomic<std::uint32_t> m_word{0};
};

}  // namespace veltrane::audio
