/*
 * Collects the GUI thread's time per display tick in a fixed, log-spaced histogram, and derives
 * from it percentiles, the slowest tick and rates. begin_tick and end_tick bracket each tick. The
 * first counted tick at or after the start fixes the baseline for frames and overflows, so every
 * later count is a difference from it. finish freezes the frame count, so a later summary still
 * reports the session as it closed.
 */
#include "app/tickstatistics.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

namespace veltrane::app {

TickStatistics::TickStatistics(Clock::time_point start) : m_start(start) {}

int TickStatistics::bin_of(double ms) {
    // Zero, negative and NaN durations all go to bin 0, because the negated comparison also
    // catches NaN.
    if (!(ms > kLowestMs))
        return 0;
    // Example: 0.41 ms is 410 times the lowest edge. log10(410) is about 2.613; times 50 that is
    // 130.6, rounded up to bin 131. Its upper edge is 10^(131/50) us, about 0.417 ms.
    const int bin = static_cast<int>(std::ceil(std::log10(ms / kLowestMs) * kBinsPerDecade));
    // Clamped to 350, the array's last index, so any tick of 10 s or longer shares the top bin.
    return std::min(bin, kBinsPerDecade * kDecades);
}

double TickStatistics::upper_edge_ms(int bin) {
    return kLowestMs * std::pow(10.0, static_cast<double>(bin) / kBinsPerDecade);
}

bool TickStatistics::begin_tick(Clock::time_point now) {
    // A tick before the start is ignored completely. m_in_tick stays false, so the matching
    // end_tick records nothing.
    if (now < m_start)
        return false;
    const bool first = !m_started;
    if (first) {
        m_started = true;
        m_started_at = now;
        m_frames_at_start = m_frames.load(std::memory_order_relaxed);
        m_overflows_at_start = m_overflows;
    }
    m_tick_start = now;
    m_in_tick = true;
    return first;
}

void TickStatistics::end_tick(Clock::time_point now) {
    // An end without a counted begin is dropped; this covers ticks before the start and a second
    // end in a row.
    if (!m_in_tick)
        return;
    m_in_tick = false;
    const double ms = std::chrono::duration<double, std::milli>(now - m_tick_start).count();
    ++m_bins[static_cast<std::size_t>(bin_of(ms))];
    ++m_count;
    m_max_ms = std::max(m_max_ms, ms);
    if (ms > kSlowTickMs)
        ++m_slow_ticks;
}

void TickStatistics::set_overflows(std::uint64_t total) {
    m_overflows = total;
}

double TickStatistics::percentile_ms(double share) const {
    if (m_count == 0)
        return 0.0;
    // The smallest bin whose cumulative count reaches the share; its upper
    // edge, but never more than the largest tick seen.
    const auto wanted = static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(m_count)));
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < m_bins.size(); ++bin) {
        seen += m_bins[bin];
        // Raising the target to at least 1 makes share 0 give the first bin that holds a tick.
        // Without it, share 0 would give bin 0 whether or not it held any.
        if (seen >= std::max<std::uint64_t>(wanted, 1))
            return std::min(upper_edge_ms(static_cast<int>(bin)), m_max_ms);
    }
    return m_max_ms;
}

void TickStatistics::finish(Clock::time_point now) {
    if (m_end)
        return;
    m_end = now;
    m_frames_at_end = m_frames.load(std::memory_order_relaxed);
}

std::string TickStatistics::summary(Clock::time_point end) const {
    const double seconds = m_started ? std::chrono::duration<double>(end - m_started_at).count() : 0.0;
    // Frames are counted from the first counted tick, up to finish if it has run, otherwise up to
    // now.
    const auto frames =
        (m_end ? m_frames_at_end : m_frames.load(std::memory_order_relaxed)) - m_frames_at_start;
    // The rate is 0 when no tick was counted or no time passed, which avoids dividing by zero.
    return fmt::format(
        "Display statistics over {:.1f} s: {} ticks, GUI thread per tick median {:.2f} ms, 99th percentile "
        "{:.2f} ms, max {:.2f} ms, {} over 10 ms; {:.1f} frames/s; {} input overflows",
        seconds, m_count, percentile_ms(0.5), percentile_ms(0.99), m_max_ms, m_slow_ticks,
        seconds > 0.0 && m_started ? static_cast<double>(frames) / seconds : 0.0,
        m_overflows - m_overflows_at_start);
}

}  // namespace veltrane::app
