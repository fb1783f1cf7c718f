#include <gtest/gtest.h>

#include <chrono>

#include "app/tickstatistics.h"

using veltrane::app::TickStatistics;
using namespace std::chrono_literals;

namespace {

// Feeds ticks of the given lengths, one every 25 ms from `t`.
TickStatistics::Clock::time_point feed(TickStatistics& stats, TickStatistics::Clock::time_point t,
                                       std::initializer_list<double> lengths_ms) {
    for (const double ms : lengths_ms) {
        stats.begin_tick(t);
        stats.end_tick(t + std::chrono::duration_cast<TickStatistics::Clock::duration>(
                               std::chrono::duration<double, std::milli>(ms)));
        t += 25ms;
    }
    return t;
}

TEST(TickStatistics, PercentilesMaximumAndSlowTicks) {
    const auto t0 = TickStatistics::Clock::time_point{} + 1h;
    TickStatistics stats(t0);
    auto t = t0;
    // 98 ticks of 0.5 ms, one of 4 ms, one of 30 ms.
    for (int i = 0; i < 98; ++i)
        t = feed(stats, t, {0.5});
    t = feed(stats, t, {4.0, 30.0});
    EXPECT_EQ(stats.ticks(), 100u);
    EXPECT_NEAR(stats.percentile_ms(0.5), 0.5, 0.5 * 0.05);
    EXPECT_NEAR(stats.percentile_ms(0.99), 4.0, 4.0 * 0.05);
    EXPECT_NEAR(stats.max_ms(), 30.0, 1e-6);
    EXPECT_NEAR(stats.percentile_ms(1.0), 30.0, 1e-6);  // never above the maximum
    EXPECT_EQ(stats.slow_ticks(), 1u);
}

TEST(TickStatistics, CountsOnlyFromTheStartAndReportsTheWindow) {
    const auto t0 = TickStatistics::Clock::time_point{} + 1h;
    TickStatistics stats(t0);
    // Start-up: slow ticks, frames and overflows that must not count.
    stats.set_overflows(3);
    stats.frame_swapped();
    feed(stats, t0 - 1s, {80.0, 80.0});
    EXPECT_EQ(stats.ticks(), 0u);
    EXPECT_EQ(stats.percentile_ms(0.5), 0.0);

    auto t = feed(stats, t0, {1.0});
    for (int i = 0; i < 50; ++i)
        stats.frame_swapped();
    stats.set_overflows(5);
    t = feed(stats, t, {1.0, 1.0, 1.0});
    EXPECT_EQ(stats.max_ms(), 1.0);
    // Four ticks 25 ms apart, the report one second after the first.
    EXPECT_EQ(stats.summary(t0 + 1s),
              "Display statistics over 1.0 s: 4 ticks, GUI thread per tick median 1.00 ms, 99th percentile "
              "1.00 ms, "
              "max 1.00 ms, 0 over 10 ms; 50.0 frames/s; 2 input overflows");
}

}  // namespace
