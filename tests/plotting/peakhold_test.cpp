#include <gtest/gtest.h>

#include <vector>

#include "plotting/peakhold.h"

namespace vp = veltrane::plotting;

TEST(PeakHold, FirstUpdateTakesTheSpectrumAtFullIntensity) {
    vp::PeakHold hold;
    const std::vector<double> y{-10.0, -200.0, 3.0};
    hold.compute_peaks(y);
    EXPECT_EQ(hold.peak(), y);
    EXPECT_EQ(hold.peak_int(), (std::vector<double>(3, 1.0)));
}

// After its last rise a marker holds for 64 updates, then drops by
// s, 3s, 6s ... in total (s = 20 log10(0.999997) * 5000 dB).
TEST(PeakHold, HoldsThenFallsFasterAndFaster) {
    vp::PeakHold hold;
    hold.compute_peaks(std::vector<double>{0.0});
    const std::vector<double> quiet{-100.0};
    for (int k = 0; k < 64; ++k) {
        hold.compute_peaks(quiet);
        ASSERT_EQ(hold.peak()[0], 0.0) << "update " << k;
    }
    for (const double total : {-0.1302885, -0.3908655, -0.781731}) {
        hold.compute_peaks(quiet);
        EXPECT_NEAR(hold.peak()[0], total, 1e-6);
        EXPECT_NEAR(hold.peak_int()[0], 0.198, 1e-3);
    }
    // A rise restarts the hold at full intensity and the slowest fall.
    hold.compute_peaks(std::vector<double>{-0.5});
    EXPECT_EQ(hold.peak()[0], -0.5);
    EXPECT_EQ(hold.peak_int()[0], 1.0);
    EXPECT_DOUBLE_EQ(hold.peak_decay()[0], vp::PeakHold::kDecayStep);
}

TEST(PeakHold, ANewBinCountStartsOver) {
    vp::PeakHold hold;
    hold.compute_peaks(std::vector<double>{5.0, 5.0});
    hold.compute_peaks(std::vector<double>{-20.0, -30.0, -40.0});
    EXPECT_EQ(hold.peak(), (std::vector<double>{-20.0, -30.0, -40.0}));
    EXPECT_EQ(hold.peak_int(), (std::vector<double>(3, 1.0)));
}
