#pragma once

#include <algorithm>
#include <chrono>

namespace veltrane::audio {

// The wait between tries to get something back (a lost input): the first
// wait again whenever something changed since the last try, otherwise
// twice the last wait, up to the longest. A device that stays away thus
// costs a try (and its log lines) every `longest`, not every `first`.
class RetryBackoff {
public:
    RetryBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
        : m_first(first), m_longest(longest), m_current(first) {}

    // A new first wait; the longest is never shorter than it.
    void set_first(std::chrono::milliseconds first) {
        m_first = first;
        m_current = first;
    }
    std::chrono::milliseconds reset() { return m_current = m_first; }
    std::chrono::milliseconds next(bool changed) {
        m_current = changed ? m_first : std::min(2 * m_current, std::max(m_longest, m_first));
        return m_current;
    }
    std::chrono::milliseconds current() const { return m_current; }

private:
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_longest;
    std::chrono::milliseconds m_current;
};

}  // namespace veltrane::audio
