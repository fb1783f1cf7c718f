#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::app {

// What the display costs over a session: the GUI thread's time per display
// tick (as a histogram, so a session of any length takes the same memory),
// frames drawn, and input overflows. Logged at exit with --stats, so that a
// user on a slow machine can send the figures in.
// Thread contract: everything on the GUI thread, except frame_swapped (any
// thread: the render thread calls it).
class TickStatistics {
public:
    using Clock = std::chrono::steady_clock;

    // Ticks and frames before `start` (start-up, views loading) are not counted.
    explicit TickStatistics(Clock::time_point start);

    // True for the first tick counted.
    bool begin_tick(Clock::time_point now);
    void end_tick(Clock::time_point now);
    void frame_swapped() { m_frames.fetch_add(1, std::memory_order_relaxed); }
    // Total input overflows of the run so far; those before the start are not counted.
    void set_overflows(std::uint64_t total);

    std::uint64_t ticks() const { return m_count; }
    // Milliseconds; the value at or below which `share` (0 ... 1) of the ticks
    // lie, to the histogram's resolution (about 2 %). 0 without ticks.
    double percentile_ms(double share) const;
    double max_ms() const { return m_max_ms; }
    // Ticks that took longer than kSlowTickMs: a frame or more was missed.
    std::uint64_t slow_ticks() const { return m_slow_ticks; }
    static constexpr double kSlowTickMs = 10.0;

    // "Display statistics over 30.0 s: 1200 ticks, GUI thread per tick median
    // 0.41 ms, 99th percentile 1.20 ms, max 8.31 ms, 0 over 10 ms; 49.9 frames/s;
    // 0 input overflows"
    // Over the time from the start to `end`: what the user saw, without the
    // closing that follows.
    std::string summary(Clock::time_point end) const;
    // Freezes the figures at the close, for a summary taken later.
    void finish(Clock::time_point now);
    std::string summary() const { return summary(m_end.value_or(Clock::now())); }

    // Log-spaced bins from 1 us to 10 s, 50 per decade.
    static constexpr int kBinsPerDecade = 50;
    static constexpr int kDecades = 7;
    static constexpr double kLowestMs = 1e-3;

private:
    static int bin_of(double ms);
    static double upper_edge_ms(int bin);

    Clock::time_point m_start;
    // Set by the first tick after the start: counting begins there.
    bool m_started = false;
    Clock::time_point m_started_at{};
    Clock::time_point m_tick_start{};
    bool m_in_tick = false;
    std::array<std::uint64_t, kBinsPerDecade * kDecades + 1> m_bins{};
    std::uint64_t m_count = 0;
    double m_max_ms = 0.0;
    std::uint64_t m_slow_ticks = 0;
    std::atomic<std::uint64_t> m_frames{0};
    std::uint64_t m_frames_at_start = 0;
    std::uint64_t m_overflows = 0;
    std::uint64_t m_overflows_at_start = 0;
    std::optional<Clock::time_point> m_end;
    std::uint64_t m_frames_at_end = 0;
};

}  // namespace veltrane::app
