#include "views/transfer/transferanalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "core/array2d.h"

namespace veltrane::views {
namespace {

constexpr double kFs = 48000.0;
constexpr double kPi = std::numbers::pi;
using Averaging = TransferAnalysis::Averaging;

std::vector<double> white_noise(std::size_t n, unsigned seed, double sigma = 0.1) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    std::vector<double> x(n);
    for (double& v : x)
        v = g(rng);
    return x;
}

// A two-channel recording, channel 0 the reference, fed to the analysis as
// overlapping frames the way the widget reads them from the history.
struct Recording {
    Array2D signal;
    Recording(const std::vector<double>& x, const std::vector<double>& y) : signal(2, x.size()) {
        std::copy(x.begin(), x.end(), signal.row(0).begin());
        std::copy(y.begin(), y.end(), signal.row(1).begin());
    }
    void feed(TransferAnalysis& a, std::size_t skip = 0) const {
        std::vector<BlockView> frames;
        const std::size_t n = static_cast<std::size_t>(a.fft_size());
        for (std::size_t start = skip; start + n <= signal.cols(); start += static_cast<std::size_t>(a.hop()))
            frames.emplace_back(signal.data() + start, 2, n, signal.cols());
        a.process(frames);
    }
};

// Direct-form biquad (a0 = 1) and its response at f, both written out.
struct Biquad {
    double b0, b1, b2, a1, a2;
    std::vector<double> filter(const std::vector<double>& x) const {
        std::vector<double> y(x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            y[n] = b0 * x[n] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x[n];
            y2 = y1;
            y1 = y[n];
        }
        return y;
    }
    std::complex<double> response(double f) const {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / kFs);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    }
};

// The audio-EQ-cookbook forms, normalised to a0 = 1.
Biquad peaking(double f0, double q, double gain_db) {
    const double A = std::pow(10.0, gain_db / 40.0);
    const double w0 = 2.0 * kPi * f0 / kFs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    return {(1.0 + alpha * A) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * A) / a0,
            -2.0 * std::cos(w0) / a0, (1.0 - alpha / A) / a0};
}
Biquad highpass(double f0, double q) {
    const double w0 = 2.0 * kPi * f0 / kFs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// x delayed by `delay` samples through a Blackman-windowed sinc symmetric
// about the delay: its phase is exactly that of the delay.
std::vector<double> fractionally_delayed(const std::vector<double>& x, double delay) {
    const auto taps = static_cast<std::size_t>(2.0 * delay + 1.0);
    std::vector<double> h(taps);
    for (std::size_t k = 0; k < taps; ++k) {
        const double t = static_cast<double>(k) - delay;
        const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
        const double p = 2.0 * kPi * static_cast<double>(k) / static_cast<double>(taps - 1);
        h[k] = sinc * (0.42 - 0.5 * std::cos(p) + 0.08 * std::cos(2.0 * p));
    }
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < taps && k <= n; ++k)
            y[n] += h[k] * x[n - k];
    return y;
}

double wrap_deg(double d) {
    return d - 360.0 * std::round(d / 360.0);
}

// Bins from lo to hi Hz.
template <class F>
void for_band(const TransferAnalysis& a, double lo, double hi, F f) {
    const auto& r = a.result();
    for (std::size_t k = 0; k < r.frequency_hz.size(); ++k)
        if (r.frequency_hz[k] >= lo && r.frequency_hz[k] <= hi)
            f(k, r.frequency_hz[k]);
}

TEST(TransferAnalysis, IdentityReadsUnityEverywhere) {
    const std::vector<double> x = white_noise(60000, 1);
    TransferAnalysis a;
    a.set_fft_size(4096);
    for (const int reference : {0, 1}) {
        a.set_reference_channel(reference);
        Recording(x, x).feed(a);
        a.compute();
        for_band(a, 1.0, 24000.0, [&](std::size_t k, double f) {
            ASSERT_NEAR(a.result().magnitude_db[k], 0.0, 1e-9) << f;
            ASSERT_NEAR(a.result().phase_deg[k], 0.0, 1e-9) << f;
            ASSERT_NEAR(a.result().coherence[k], 1.0, 1e-9) << f;
        });
    }
}

TEST(TransferAnalysis, BiquadsMatchTheirAnalyticResponse) {
    const std::vector<double> x = white_noise(48000 * 5, 2);
    for (const Biquad& filter : {peaking(1000.0, 1.0, 6.0), highpass(200.0, std::sqrt(0.5))}) {
        TransferAnalysis a;
        a.set_averaging(Averaging::Infinite);
        // The reference on the second channel: the roles follow the setting.
        a.set_reference_channel(1);
        Recording(filter.filter(x), x).feed(a);
        a.compute();
        int checked = 0;
        for_band(a, 50.0, 15000.0, [&](std::size_t k, double f) {
            const std::complex<double> h = filter.response(f);
            ASSERT_NEAR(a.result().magnitude_db[k], 20.0 * std::log10(std::abs(h)), 0.2) << f;
            ASSERT_NEAR(wrap_deg(a.result().phase_deg[k] - std::arg(h) * 180.0 / kPi), 0.0, 2.0) << f;
            ++checked;
        });
        EXPECT_GT(checked, 5000);
    }
}

class FractionalDelay : public ::testing::Test {
protected:
    static constexpr double kDelaySamples = 240.5;
    static void SetUpTestSuite() {
        x = white_noise(48000 * 4, 3);
        y = fractionally_delayed(x, kDelaySamples);
    }
    static void TearDownTestSuite() {
        x.clear();
        y.clear();
    }
    // Skips the start, where the filter has not seen the signal yet.
    static void feed(TransferAnalysis& a) { Recording(x, y).feed(a, 1024); }
    static inline std::vector<double> x, y;
};

TEST_F(FractionalDelay, PhaseSlopeGivesTheDelayAndFindDelayFlattensIt) {
    const double expected = kDelaySamples / kFs;  // 5.0104 ms
    TransferAnalysis a;
    a.set_unwrapped(true);
    feed(a);
    a.compute();
    // The least-squares slope of the unwrapped phase, degrees per Hz.
    double sf = 0, sp = 0, sff = 0, sfp = 0, n = 0;
    for_band(a, 100.0, 10000.0, [&](std::size_t k, double f) {
        const double p = a.result().phase_deg[k];
        sf += f;
        sp += p;
        sff += f * f;
        sfp += f * p;
        ++n;
    });
    const double slope = (n * sfp - sf * sp) / (n * sff - sf * sf);
    EXPECT_NEAR(-slope / 360.0, expected, 1e-6);

    const double found = a.find_delay(x, y);
    EXPECT_NEAR(found, expected, 1e-6);
    a.set_compensation(found);
    a.set_unwrapped(false);
    a.compute();
    for_band(a, 100.0, 10000.0,
             [&](std::size_t k, double f) { ASSERT_NEAR(a.result().phase_deg[k], 0.0, 5.0) << f; });
}

TEST_F(FractionalDelay, RefinementNeedsOnlyARoughStart) {
    TransferAnalysis a;
    feed(a);
    // Within a tenth of a millisecond either side, as the correlation's peak
    // always is.
    for (const double error : {-1e-4, -3e-5, 0.0, 2e-5, 1e-4})
        EXPECT_NEAR(a.refine_delay(kDelaySamples / kFs + error), kDelaySamples / kFs, 1e-6) << error;
    // A delay of the other sign: the channels swapped.
    a.set_reference_channel(1);
    feed(a);
    EXPECT_NEAR(a.find_delay(y, x), -kDelaySamples / kFs, 1e-6);
}

TEST_F(FractionalDelay, SmoothingActsOnTheCompensatedSpectra) {
    // Uncompensated, the cross spectrum turns a full circle every 200 Hz:
    // averaged over a third of an octave it cancels, and the coherence with
    // it. Compensated first, it stays whole.
    TransferAnalysis a;
    a.set_smoothing(1.0 / 3.0);
    feed(a);
    a.compute();
    double mean = 0;
    int n = 0;
    for_band(a, 2000.0, 10000.0, [&](std::size_t k, double) {
        mean += a.result().coherence[k];
        ++n;
    });
    EXPECT_LT(mean / n, 0.1);
    a.set_compensation(kDelaySamples / kFs);
    a.compute();
    for_band(a, 100.0, 10000.0, [&](std::size_t k, double f) {
        ASSERT_GT(a.result().coherence[k], 0.99) << f;
        ASSERT_NEAR(a.result().magnitude_db[k], 0.0, 0.2) << f;
        ASSERT_NEAR(a.result().phase_deg[k], 0.0, 2.0) << f;
    });
}

TEST(TransferAnalysis, CoherenceFollowsTheSignalToNoiseRatio) {
    // Independent white noise on the measurement: per-bin SNR = the ratio of
    // the variances, and the coherence SNR / (1 + SNR). The estimate of one
    // bin over n independent averages has a bias of about (1 - c)^2 / n and a
    // spread of sqrt(2 / n) sqrt(c) (1 - c): the band's mean must sit within the
    // bias, and the bins spread no more than expected.
    const std::vector<double> x = white_noise(48000 * 6, 4);
    for (const double snr : {0.5, 1.0, 4.0, 20.0}) {
        const std::vector<double> noise = white_noise(x.size(), 5, 0.1 / std::sqrt(snr));
        std::vector<double> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = x[i] + noise[i];
        TransferAnalysis a;
        a.set_fft_size(4096);
        a.set_overlap(0.5);
        a.set_averaging(Averaging::Infinite);
        Recording(x, y).feed(a);
        a.compute();
        const double c = snr / (1.0 + snr);
        const double n = static_cast<double>(a.frames());
        double sum = 0, squares = 0;
        int bins = 0;
        for_band(a, 100.0, 20000.0, [&](std::size_t k, double) {
            const double d = a.result().coherence[k] - c;
            sum += d;
            squares += d * d;
            ++bins;
        });
        const double spread = std::sqrt(2.0 / n * c) * (1.0 - c);
        EXPECT_NEAR(sum / bins, 0.0, 2.0 * (1.0 - c) * (1.0 - c) / n + 0.002) << snr;
        EXPECT_LT(std::sqrt(squares / bins), 1.5 * spread + 0.002) << snr;
        // The magnitude of H1 is unbiased by noise on the measurement.
        double db = 0;
        for_band(a, 100.0, 20000.0, [&](std::size_t k, double) { db += a.result().magnitude_db[k]; });
        EXPECT_NEAR(db / bins, 0.0, 0.1) << snr;
    }
}

TEST(TransferAnalysis, AveragingModesWeighFramesAsDocumented) {
    // One frame repeated: at gain 1, then at gain 2. H1 is the average of the
    // gains, weighted as each mode weighs its frames.
    const std::size_t n = 4096;
    const std::vector<double> x = white_noise(n, 6);
    std::vector<double> y2(n);
    for (std::size_t i = 0; i < n; ++i)
        y2[i] = 2.0 * x[i];
    const Recording one(x, x), two(x, y2);
    const auto repeat = [](TransferAnalysis& a, const Recording& r, int times) {
        for (int i = 0; i < times; ++i)
            r.feed(a);
    };
    const auto gain = [](TransferAnalysis& a) {
        a.compute();
        return std::pow(10.0, a.result().magnitude_db[100] / 20.0);
    };

    struct Case {
        Averaging mode;
        int before, after;
        double expected;
    };
    TransferAnalysis probe;
    probe.set_fft_size(n);
    probe.set_time_constant(0.5);
    const double alpha = probe.alpha();
    for (const Case& c : {
             Case{Averaging::Fifo, 20, 3, (1 * 1.0 + 3 * 2.0) / 4.0},
             Case{Averaging::Fifo, 20, 4, 2.0},
             // Past a whole round (the sums are summed afresh) and more.
             Case{Averaging::Fifo, 3, 9, 2.0},
             Case{Averaging::Infinite, 30, 10, (30 * 1.0 + 10 * 2.0) / 40.0},
             Case{Averaging::Exponential, 60, 10, 2.0 - std::pow(1.0 - alpha, 10)},
             // Before it settles the exponential average is the plain mean.
             Case{Averaging::Exponential, 3, 2, (3 * 1.0 + 2 * 2.0) / 5.0},
         }) {
        TransferAnalysis a;
        a.set_fft_size(n);
        a.set_time_constant(0.5);
        a.set_count(4);
        a.set_averaging(c.mode);
        repeat(a, one, c.before);
        repeat(a, two, c.after);
        EXPECT_NEAR(gain(a), c.expected, 1e-6) << int(c.mode) << " " << c.before << " " << c.after;
        a.reset();
        EXPECT_EQ(a.frames(), 0);
        repeat(a, one, 1);
        EXPECT_NEAR(gain(a), 1.0, 1e-6);
    }
}

TEST(TransferAnalysis, SettingsAreHeldToWhatTheyAllow) {
    TransferAnalysis a;
    a.set_fft_size(100000);
    EXPECT_EQ(a.fft_size(), 65536);
    a.set_fft_size(5000);
    EXPECT_EQ(a.fft_size(), 4096);
    EXPECT_EQ(a.hop(), 1024);
    a.set_overlap(0.5);
    EXPECT_EQ(a.hop(), 2048);
    a.set_count(1000);
    EXPECT_EQ(a.count(), 256);
    a.set_time_constant(-1.0);
    EXPECT_EQ(a.time_constant(), TransferAnalysis::kDefaultTimeConstant);

    // Silence and one channel give nothing to measure.
    const std::vector<double> zeros(8192, 0.0);
    EXPECT_TRUE(std::isnan(a.find_delay(zeros, white_noise(8192, 7))));
    const Array2D mono(1, 4096, 0.5);
    const BlockView frame = mono.view();
    a.process(std::span(&frame, 1));
    EXPECT_EQ(a.frames(), 0);
    Recording(zeros, zeros).feed(a);
    a.compute();
    EXPECT_TRUE(std::isnan(a.result().magnitude_db[10]));
    EXPECT_EQ(a.result().coherence[10], 0.0);
}

}  // namespace
}  // namespace veltrane::views
