#include "signal/octavesmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace veltrane::signal {
namespace {

constexpr double kBinHz = 48000.0 / 16384.0;

// The smoothing written out: every bin's window searched afresh, in Hz,
// summed in long double.
std::vector<double> direct(const std::vector<double>& in, double fraction) {
    std::vector<double> out(in.size());
    out[0] = in[0];
    for (std::size_t k = 1; k < in.size(); ++k) {
        const double f = static_cast<double>(k) * kBinHz;
        const double lo = f * std::pow(2.0, -fraction / 2.0);
        const double hi = f * std::pow(2.0, fraction / 2.0);
        long double sum = 0.0L;
        int count = 0;
        for (std::size_t j = 1; j < in.size(); ++j) {
            const double fj = static_cast<double>(j) * kBinHz;
            if (fj >= lo && fj <= hi) {
                sum += in[j];
                ++count;
            }
        }
        out[k] = static_cast<double>(sum / count);
    }
    return out;
}

TEST(OctaveSmoother, MatchesTheDirectAverageForEveryFraction) {
    // A noisy spectrum with a resonance, a notch, a 200 dB slope and the sign
    // changes of a cross spectrum's real part.
    const std::size_t bins = 2049;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> in(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double x = static_cast<double>(k);
        in[k] = std::pow(10.0, -x / 200.0) * (1.0 + 0.3 * noise(rng)) +
                50.0 * std::exp(-(x - 300) * (x - 300) / 50.0) + 0.2 * std::cos(x / 7.0);
    }
    in[1000] = 0.0;
    for (const double fraction : {1.0 / 48, 1.0 / 24, 1.0 / 12, 1.0 / 6, 1.0 / 3, 1.0}) {
        OctaveSmoother smoother;
        smoother.configure(bins, kBinHz, fraction);
        EXPECT_DOUBLE_EQ(smoother.fraction(), fraction);
        std::vector<double> out(bins, -1.0);
        smoother.apply(in, out);
        const std::vector<double> expected = direct(in, fraction);
        for (std::size_t k = 0; k < bins; ++k)
            ASSERT_NEAR(out[k], expected[k], 1e-12 * (1.0 + std::abs(expected[k])))
                << "fraction " << fraction << " bin " << k;
    }
}

TEST(OctaveSmoother, AveragesTinyBinsBesideHugeOnes) {
    // 300 dB between the low and the high half: a plain running sum would
    // leave nothing of the high half but rounding noise.
    const std::size_t bins = 4097;
    std::vector<double> in(bins);
    for (std::size_t k = 0; k < bins; ++k)
        in[k] = k < 2048 ? 1e15 : 1.0 + static_cast<double>(k % 3);
    OctaveSmoother smoother;
    smoother.configure(bins, kBinHz, 1.0 / 3);
    std::vector<double> out(bins);
    smoother.apply(in, out);
    const std::vector<double> expected = direct(in, 1.0 / 3);
    for (std::size_t k = 2600; k < bins; ++k)
        ASSERT_NEAR(out[k], expected[k], 1e-9 * expected[k]) << k;
}

TEST(OctaveSmoother, OffOrNarrowerThanABinCopies) {
    const std::vector<double> in{5.0, 1.0, 2.0, 3.0, 4.0, 6.0, 7.0, 8.0};
    std::vector<double> out(in.size());
    OctaveSmoother smoother;
    for (const double fraction : {0.0, -1.0, std::nan("")}) {
        smoother.configure(in.size(), kBinHz, fraction);
        EXPECT_EQ(smoother.fraction(), 0.0);
        smoother.apply(in, out);
        EXPECT_EQ(out, in);
    }
    // At 1/48 octave no neighbour is within the window of the lowest bins,
    // and DC is left alone whatever the width.
    smoother.configure(in.size(), kBinHz, 1.0 / 48);
    smoother.apply(in, out);
    EXPECT_EQ(out, in);
    smoother.configure(in.size(), kBinHz, 1.0);
    smoother.apply(in, out);
    EXPECT_EQ(out[0], 5.0);
    // Bin 2 spans 1.41 ... 2.83: bin 2 alone; bin 6 spans 4.24 ... 8.49: bins 5 ... 7.
    EXPECT_EQ(out[2], 2.0);
    EXPECT_DOUBLE_EQ(out[6], (6.0 + 7.0 + 8.0) / 3.0);
}

}  // namespace
}  // namespace veltrane::signal
