#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace veltrane::generators {

// Hands a value from one writer thread to one reader thread whole, without a
// lock or an allocation: three slots, one owned by each side and one in the
// middle, swapped by one atomic exchange. The reader sees each published
// value at most once and, after a burst of publishes, only the latest.
// Thread contract: publish() on one thread (the GUI thread), take() on one
// other thread (the audio thread).
template <class T>
class Mailbox {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    void publish(const T& value) {
        m_slots[m_back] = value;
        const std::uint8_t previous = m_middle.exchange(m_back | kFresh, std::memory_order_acq_rel);
        m_back = previous & kIndex;
    }

    // Copies the latest unseen value into `out`; false when nothing new came.
    bool take(T& out) {
        if (!(m_middle.load(std::memory_order_relaxed) & kFresh))
            return false;
        const std::uint8_t previous = m_middle.exchange(m_front, std::memory_order_acq_rel);
        m_front = previous & kIndex;
        out = m_slots[m_front];
        return true;
    }

private:
    static constexpr std::uint8_t kIndex = 3;
    static constexpr std::uint8_t kFresh = 4;
    T m_slots[3]{};
    std::uint8_t m_back = 0;   // writer's slot
    std::uint8_t m_front = 1;  // reader's slot
    std::atomic<std::uint8_t> m_middle{2};
};

}  // namespace veltrane::generators
