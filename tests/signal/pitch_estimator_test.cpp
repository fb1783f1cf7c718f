#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "signal/audioproc.h"
#include "signal/pitchestimator.h"

namespace veltrane::signal {
namespace {

constexpr double kRate = 48000.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

double cents(double estimate, double truth) {
    return 1200.0 * std::log2(estimate / truth);
}

struct Partial {
    double hz;
    double amplitude;
};

// One frame of a sum of partials (phases spread so the peaks do not line
// up) plus a constant.
std::vector<double> frame_of(const std::vector<Partial>& partials, int n, double dc = 0.0) {
    std::vector<double> x(static_cast<std::size_t>(n), dc);
    for (std::size_t p = 0; p < partials.size(); ++p)
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] +=
                partials[p].amplitude *
                std::sin(2 * std::numbers::pi * partials[p].hz * i / kRate + 0.7 * p * p);
    return x;
}

// Harmonics 1 ... up to 20 kHz of f0 with amplitude level(h) (0 leaves one
// out).
template <class Level>
std::vector<Partial> harmonics(double f0, Level level) {
    std::vector<Partial> out;
    for (int h = 1; h * f0 < 20000.0; ++h)
        if (level(h) > 0.0)
            out.push_back({h * f0, level(h)});
    return out;
}

class PitchEstimatorTest : public ::testing::Test {
protected:
    // The estimate from the Hann-windowed power spectrum of `frame`.
    double run(const std::vector<double>& frame, double min_db = -300.0) {
        const int n = static_cast<int>(frame.size());
        if (proc.fft_size() != n)
            proc.set_fftsize(n);
        return estimator.estimate(proc.analyzelive(frame), kRate / n, std::pow(10.0, min_db / 10.0));
    }

    audioproc proc;
    PitchEstimator estimator;
};

// Tones whose fundamental is not the strongest partial, or whose even
// harmonics are missing, read their fundamental: the sub-multiple p/2 or p/3
// of the best product is preferred when its own peak and the harmonic it
// adds are there. Both FFT sizes the views use, off the bin grid.
TEST_F(PitchEstimatorTest, ToneShapesReadTheirFundamental) {
    struct Shape {
        const char* name;
        double (*level)(int h);
    } const shapes[] = {
        {"sawtooth", [](int h) { return 0.3 / h; }},
        {"odd harmonics only", [](int h) { return h % 2 ? 0.3 / h : 0.0; }},
        {"fundamental 20 dB under harmonics 2 to 6",
         [](int h) { return h == 1   ? 0.01
                            : h <= 6 ? 0.1
                                     : 0.1 / h; }},
        {"fundamental 30 dB under harmonics 2 to 4",
         [](int h) { return h == 1   ? 0.003
                            : h <= 4 ? 0.1
                                     : 0.01; }},
    };
    for (const int n : {16384, 8192})
        for (const Shape& shape : shapes)
            for (const double f0 : {61.7, 98.0, 146.8, 233.1, 370.0, 587.3, 932.3}) {
                SCOPED_TRACE(testing::Message() << shape.name << ", " << f0 << " Hz, N = " << n);
                EXPECT_NEAR(cents(run(frame_of(harmonics(f0, shape.level), n)), f0), 0.0, 1.0);
            }
}

// A pure tone or a harmonic tone in white noise down to 10 dB SNR reads its
// own frequency, up to the top of the spectrum: noise peaks near f/2 or f/3
// stay under the noise floor taken from the median bin, so they never pass
// for a fundamental.
TEST_F(PitchEstimatorTest, TonesInNoiseReadTheirOwnFrequency) {
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (const int n : {16384, 8192})
        for (const double snr_db : {40.0, 20.0, 10.0})
            for (const bool harmonic : {false, true})
                for (const double f : {52.0, 110.0, 261.6, 440.0, 1000.0, 2489.0, 3951.0, 12000.0}) {
                    SCOPED_TRACE(testing::Message() << (harmonic ? "harmonic tone " : "sine ") << f << " Hz, "
                                                    << snr_db << " dB SNR, N = " << n);
                    const double amplitude = 0.1;
                    std::vector<double> x =
                        harmonic ? frame_of(harmonics(f, [&](int h) { return amplitude / h; }), n)
                                 : frame_of({{f, amplitude}}, n);
                    // The noise power against the fundamental's (a^2 / 2).
                    const double sigma = amplitude / std::sqrt(2.0) * std::pow(10.0, -snr_db / 20.0);
                    for (double& v : x)
                        v += sigma * gauss(rng);
                    EXPECT_NEAR(cents(run(x), f), 0.0, 3.0);
                }
}

// Only the fundamental's own bin counts against the threshold: a tone
// whose fundamental bin reads -60 dB (amplitude 4e-3 on a bin centre) has a
// pitch at a threshold of -60.5 dB and none at -59.5 dB, whatever its
// harmonics hold.
TEST_F(PitchEstimatorTest, ThresholdAppliesToTheFundamentalsBin) {
    const double f0 = 150 * kRate / 16384;
    const std::vector<double> x = frame_of({{f0, 4e-3}, {2 * f0, 0.2}, {3 * f0, 0.1}}, 16384);
    const double expected_db = 20 * std::log10(4e-3 / 4);
    EXPECT_NEAR(cents(run(x, expected_db - 0.5), f0), 0.0, 0.1);
    EXPECT_NEAR(10 * std::log10(estimator.fundamental_power()), expected_db, 0.01);
    // Below it the fundamental cannot be chosen: the second harmonic, the
    // strongest peak, reads as its own pitch.
    EXPECT_NEAR(cents(run(x, expected_db + 0.5), 2 * f0), 0.0, 0.1);
    EXPECT_TRUE(std::isnan(run(x, -10.0)));
    EXPECT_EQ(estimator.fundamental_power(), 0.0);
}

// A DC offset is no peak and must not mask a tone far below it.
TEST_F(PitchEstimatorTest, DcOffsetIsNoPitch) {
    EXPECT_TRUE(std::isnan(run(std::vector<double>(8192, 0.5))));
    EXPECT_NEAR(cents(run(frame_of({{440.0, 1e-3}}, 8192, 0.5)), 440.0), 0.0, 1.0);
}

TEST_F(PitchEstimatorTest, NoPitchWithoutAPeak) {
    EXPECT_TRUE(std::isnan(run(std::vector<double>(16384, 0.0))));
    EXPECT_TRUE(std::isnan(run(std::vector<double>(16384, kNaN))));
    const std::vector<double> power(4097, 1e-6);  // flat: nothing stands above the noise
    EXPECT_TRUE(std::isnan(estimator.estimate(power, kRate / 8192)));
    const std::vector<double> tiny{0.0, 1.0, 0.0};
    EXPECT_TRUE(std::isnan(estimator.estimate(tiny, 1.0)));
    EXPECT_TRUE(std::isnan(estimator.estimate({}, 1.0)));
    const std::vector<double> peak{0.0, 0.1, 1.0, 0.1, 0.0, 0.0, 0.0, 0.0};
    EXPECT_TRUE(std::isnan(estimator.estimate(peak, 0.0)));
    EXPECT_NEAR(estimator.estimate(peak, 10.0), 20.0, 1e-9);
}

}  // namespace
}  // namespace veltrane::signal
