// Harmonic read-out, THD and THD+N, and peak interpolation on spectra from
// the FFT Spectrum's own analysis (its window, its powers), against the
// figures the synthetic signals were built with.

#include <gtest/gtest.h>

#include <QObject>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/array2d.h"
#include "signal/harmonicanalysis.h"
#include "signal/spectralpeaks.h"
#include "views/generator/sinegenerator.h"
#include "views/generator/sinegeneratorsettingsviewmodel.h"
#include "views/spectrum/spectrumanalysis.h"

namespace vs = veltrane::signal;
namespace vv = veltrane::views;

namespace {

constexpr double kRate = 48000.0;

struct Partial {
    double harmonic;  // multiple of f0 (need not be whole)
    double amplitude;
};

// One frame of N samples: partials of f0 with spread phases, plus uniform
// noise of peak `noise` from a 64-bit LCG.
veltrane::Array2D frame(std::size_t n, double f0, const std::vector<Partial>& partials, double noise = 0.0,
                        std::uint64_t seed = 1) {
    veltrane::Array2D x(1, n);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0;
        for (std::size_t p = 0; p < partials.size(); ++p)
            v += partials[p].amplitude *
                 std::sin(2 * std::numbers::pi * partials[p].harmonic * f0 * double(i) / kRate +
                          0.7 * double(p + 1));
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        x(0, i) = v + noise * 2.0 * (double(state >> 11) * 0x1p-53 - 0.5);
    }
    return x;
}

// The Hann power spectrum of the frame, as the FFT Spectrum takes it.
std::vector<double> power_of(const veltrane::Array2D& x) {
    vv::SpectrumAnalysis analysis;
    analysis.set_fft_size(int(x.cols()));
    analysis.set_averaging(vs::PowerAverage::Mode::Linear, 2);
    std::vector<veltrane::BlockView> batch{x.view()};
    analysis.process(batch);
    return analysis.power(0);
}

// THD from its definition: the harmonics' amplitudes (those counted) over
// the fundamental's.
TEST(HarmonicAnalysis, ThdOfSignalsWithKnownHarmonics) {
    struct Case {
        const char* name;
        double f0;
        std::vector<Partial> partials;
        double band_high;
        double expected_percent;
    };
    const Case cases[] = {
        {"1 kHz + 1 % third", 1000.0, {{1, 0.5}, {3, 0.005}}, 20000, 1.0},
        {"off the bins, second and third",
         997.3,
         {{1, 0.5}, {2, 0.005}, {3, 0.0025}},
         20000,
         std::sqrt(1.25)},
        {"100 Hz, strong and high harmonics",
         100.0,
         {{1, 0.4}, {2, 0.04}, {5, 0.02}, {9, 0.004}},
         20000,
         100 * std::sqrt(0.01 + 0.0025 + 0.0001)},
        {"a harmonic above the band is not counted", 440.0, {{1, 0.5}, {2, 0.01}, {5, 0.01}}, 2000, 2.0},
        {"7 kHz: the third lies past 20 kHz", 7000.0, {{1, 0.5}, {2, 0.01}, {3, 0.015}}, 20000, 2.0},
        {"a pure tone", 1234.5, {{1, 0.9}}, 20000, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> power = power_of(frame(16384, c.f0, c.partials));
        vs::HarmonicAnalysis harmonics;
        harmonics.set_band(20.0, c.band_high);
        const auto r = harmonics.analyse(power, kRate / 16384, c.f0 * 1.01);
        ASSERT_TRUE(r.valid);
        EXPECT_NEAR(r.fundamental, c.f0, 0.05 * kRate / 16384);
        EXPECT_NEAR(r.thd_percent, c.expected_percent, 0.02 * std::max(c.expected_percent, 0.001));
        // Without noise, THD+N is the harmonics relative to the whole (down
        // to the floor of the window's leakage past the notch).
        const double e = c.expected_percent / 100;
        EXPECT_NEAR(r.thd_n_percent, 100 * e / std::sqrt(1 + e * e),
                    std::max(0.02 * c.expected_percent, 0.0005));
        for (const Partial& p : c.partials) {
            if (p.harmonic == 1)
                continue;
            const auto& h = r.harmonics[std::size_t(p.harmonic) - 1];
            if (p.harmonic * c.f0 > c.band_high) {
                EXPECT_FALSE(h.present) << p.harmonic;
                continue;
            }
            ASSERT_TRUE(h.present) << p.harmonic;
            EXPECT_NEAR(h.level_db, 20 * std::log10(p.amplitude / c.partials[0].amplitude), 0.01)
                << p.harmonic;
            EXPECT_NEAR(h.frequency, p.harmonic * c.f0, 0.05 * kRate / 16384) << p.harmonic;
        }
    }
}

// The target case at every FFT size from 4096 up, and with the tone on a
// bin or half-way between two.
TEST(HarmonicAnalysis, OnePercentThirdReadsOnePercentAtEveryLargeSize) {
    for (std::size_t n : {4096u, 8192u, 16384u, 32768u})
        for (double offset : {0.0, 0.25, 0.5}) {
            SCOPED_TRACE(testing::Message() << n << " points, " << offset << " bin off");
            const double f0 = (std::round(1000.0 / (kRate / double(n))) + offset) * kRate / double(n);
            const auto r = vs::HarmonicAnalysis().analyse(power_of(frame(n, f0, {{1, 0.5}, {3, 0.005}})),
                                                          kRate / double(n), f0);
            ASSERT_TRUE(r.valid);
            EXPECT_NEAR(r.thd_percent, 1.0, 0.02);
        }
}

// THD+N takes the noise in the band with it: white noise of variance s^2
// puts s^2 (high - low) / (rate / 2) into the band.
TEST(HarmonicAnalysis, ThdPlusNoiseMeasuresTheResidualInTheBand) {
    const double amplitude = 0.5, noise_peak = 0.01;  // uniform: variance peak^2 / 3
    const double noise_in_band = noise_peak * noise_peak / 3 * (20000.0 - 20.0) / (kRate / 2);
    const double expected = 100 * std::sqrt(noise_in_band / (noise_in_band + amplitude * amplitude / 2));
    // An average of frames narrows the noise's estimate.
    vv::SpectrumAnalysis analysis;
    analysis.set_fft_size(8192);
    analysis.set_averaging(vs::PowerAverage::Mode::Infinite, 2);
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        const veltrane::Array2D x = frame(8192, 1000.0, {{1, amplitude}}, noise_peak, seed);
        std::vector<veltrane::BlockView> batch{x.view()};
        analysis.process(batch);
    }
    const auto r = vs::HarmonicAnalysis().analyse(analysis.power(0), kRate / 8192, 1000.0);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.thd_n_percent / expected, 1.0, 0.03);
    // The harmonics' lobes hold only their share of that noise.
    EXPECT_LT(r.thd_percent, expected / 5);
}

// A stiff string's partials lie above n f0: f_n = n F sqrt(1 + B n^2).
TEST(HarmonicAnalysis, InharmonicityIsEachPartialsDistanceFromNTimesTheFundamental) {
    const double b = 2e-4, F = 220.0 / std::sqrt(1 + b);  // the fundamental at 220 Hz
    std::vector<Partial> partials;
    for (int n = 1; n <= 10; ++n)
        partials.push_back({n * std::sqrt(1 + b * n * n), 0.5 / n});
    const auto r = vs::HarmonicAnalysis().analyse(power_of(frame(16384, F, partials)), kRate / 16384, 220.0);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.fundamental, 220.0, 0.05 * kRate / 16384);
    for (int n = 2; n <= 10; ++n) {
        const double expected = n * F * std::sqrt(1 + b * n * n) - n * r.fundamental;
        EXPECT_NEAR(r.harmonics[std::size_t(n - 1)].error_hz, expected, 0.05 * kRate / 16384) << n;
    }
}

TEST(HarmonicAnalysis, NoFundamentalNoReadout) {
    const std::vector<double> silence(4097, 0.0);
    EXPECT_FALSE(vs::HarmonicAnalysis().analyse(silence, kRate / 8192, 1000.0).valid);
    const std::vector<double> power = power_of(frame(8192, 1000.0, {{1, 0.5}}));
    EXPECT_FALSE(vs::HarmonicAnalysis().analyse(power, kRate / 8192, NAN).valid);
    // Too low for its harmonics' lobes to stand apart (under seven bins).
    EXPECT_FALSE(vs::HarmonicAnalysis().analyse(power, kRate / 8192, 30.0).valid);
}

// The generator's own sine, straight into the analysis: its harmonics are
// those of double-precision arithmetic.
TEST(HarmonicAnalysis, TheGeneratorsSineIsClean) {
    QObject parent;
    veltrane::generators::SineGenerator sine(&parent);
    sine.sine_view_model()->setFrequency(1000.0);
    constexpr std::size_t kN = 16384;
    vv::SpectrumAnalysis analysis;
    analysis.set_fft_size(int(kN));
    std::vector<double> samples(kN * 4);
    sine.signal(0, samples);
    std::vector<veltrane::BlockView> batch;
    for (std::size_t start = 0; start + kN <= samples.size(); start += kN / 4)
        batch.emplace_back(samples.data() + start, 1, kN, samples.size());
    analysis.process(batch);
    const auto r = vs::HarmonicAnalysis().analyse(analysis.power(0), kRate / kN, analysis.pitch());
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.fundamental, 1000.0, 0.01);
    EXPECT_LT(r.thd_percent, 0.0005);
    EXPECT_LT(r.thd_n_percent, 0.0005);
}

// Sines between the bins: the interpolated peak lies within 0.05 bin of the
// tone and reads its level; the finder lists the strongest first.
TEST(SpectralPeaks, InterpolationBetweenBinsAndTheStrongestPeaks) {
    constexpr std::size_t kN = 8192;
    const double bin_hz = kRate / kN;
    for (double bin : {50.0, 300.13, 300.25, 777.37, 1500.5, 2000.81}) {
        SCOPED_TRACE(bin);
        const std::vector<double> power = power_of(frame(kN, bin * bin_hz, {{1, 0.25}}));
        const vs::SpectralPeak peak = vs::peak_near(power, bin + 1.7, 3.0);
        EXPECT_NEAR(peak.position, bin, 0.05);
        EXPECT_NEAR(10 * std::log10(peak.power), 20 * std::log10(0.25 / 4), 0.05);
    }

    // Three tones, and a weak one beside the strongest that stands well
    // above the noise but not far above the strongest one's skirt.
    const std::vector<double> power =
        power_of(frame(kN, bin_hz, {{400.3, 0.1}, {1200.6, 0.5}, {1210.2, 0.02}, {3000.5, 0.05}}, 1e-5));
    vs::PeakFinder finder;
    std::vector<vs::SpectralPeak> peaks;
    finder.find(power, 1, power.size() - 1, 4, 10.0, peaks);
    ASSERT_EQ(peaks.size(), 4u);
    const double expected[] = {1200.6, 400.3, 3000.5, 1210.2};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(peaks[i].position, expected[i], 0.05) << i;
    // Asked for more prominence than it has (some 30 dB), the weak one goes.
    finder.find(power, 1, power.size() - 1, 4, 45.0, peaks);
    ASSERT_GE(peaks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(peaks[i].position, expected[i], 0.05) << i;
    for (const vs::SpectralPeak& p : peaks)
        EXPECT_GT(std::abs(p.position - 1210.2), 1.0);
    // Only within the range asked.
    finder.find(power, 1000, 2000, 2, 10.0, peaks);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].position, 1200.6, 0.05);
    EXPECT_NEAR(peaks[1].position, 1210.2, 0.05);
}

}  // namespace
