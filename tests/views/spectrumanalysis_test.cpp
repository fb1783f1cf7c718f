// The FFT Spectrum's analysis against tests/data/spectrum_golden_*.txt,
// written by scripts/golden_spectrum.py from the definitions (numpy's FFT,
// scipy's Hann window, the smoothing frame by frame and the standard's
// analytic weightings) for the same signal, generated here the same way.

#include <gtest/gtest.h>

#include <random>

#include <functional>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/array2d.h"
#include "testutil.h"
#include "views/common/levelscale.h"
#include "views/spectrum/spectrumanalysis.h"

namespace vv = veltrane::views;

namespace {

// As the script: two sines per channel plus noise from a 64-bit linear
// congruential generator (top 53 bits of each state, less one half).
struct Sine {
    double amplitude, hz;
};
const std::vector<Sine> kSines[] = {{{0.5, 1000.0}, {0.05, 3150.5}}, {{0.25, 1000.0}, {0.1, 6000.25}}};
constexpr double kNoiseAmplitude = 1e-3;
constexpr std::uint64_t kSeeds[] = {1, 2};

std::vector<double> test_signal(std::size_t channel, std::size_t n) {
    std::vector<double> x(n);
    std::uint64_t state = kSeeds[channel];
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        x[i] = kNoiseAmplitude * (double(state >> 11) * 0x1p-53 - 0.5);
        for (const Sine& s : kSines[channel])
            x[i] += s.amplitude * std::sin(2.0 * std::numbers::pi * s.hz * double(i) / 48000.0);
    }
    return x;
}

struct Golden {
    std::map<std::string, std::vector<double>> header;
    struct Row {
        std::size_t bin;
        double power1, power2, level;
    };
    std::vector<Row> rows;

    int value(const std::string& key) const { return int(header.at(key).at(0)); }
};

Golden read_golden(const std::string& name) {
    std::ifstream in(veltrane::test::source_dir() + "/tests/data/spectrum_golden_" + name + ".txt");
    EXPECT_TRUE(in) << name;
    Golden g;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (line.starts_with("# ")) {
            std::string hash, key;
            fields >> hash >> key;
            double v;
            while (fields >> v)
                g.header[key].push_back(v);
            continue;
        }
        Golden::Row row{};
        if (fields >> row.bin >> row.power1 >> row.power2 >> row.level)
            g.rows.push_back(row);
    }
    return g;
}

double db(double power) {
    return 10.0 * std::log10(power + vv::SpectrumAnalysis::kPowerFloor);
}

// Each case as its own settings and batches, the whole output compared: the
// smoothed powers, the displayed levels and the max-frequency. Powers and
// levels without weighting agree to 1e-6 dB. Our weighting curves use the
// customary rounded poles (20.6, 107.7, 737.9, 12200 Hz) and offsets (2.0,
// 0.17, 0.06 dB), which lie within 0.007 dB of the standard's analytic
// curves up to 24 kHz: weighted levels are held to 0.01 dB of the standard.
TEST(SpectrumAnalysisGolden, MatchesTheIndependentComputation) {
    for (const char* name : {"single_1024_a", "single_8192_none", "single_256_c", "dual_2048"}) {
        SCOPED_TRACE(name);
        const Golden g = read_golden(name);
        ASSERT_GT(g.rows.size(), 100u);
        const int fft_size = g.value("fft_size");
        const bool dual = g.value("dual") != 0;
        const int weighting = g.value("weighting");
        constexpr double kResponseTimes[] = {0.025, 0.125, 0.3, 1.0, 5.0};

        vv::SpectrumAnalysis analysis;
        analysis.set_fft_size(fft_size);
        analysis.set_response_time(kResponseTimes[g.value("response_time_index")]);
        analysis.set_weighting(weighting);
        analysis.set_dual_channels(dual);

        const std::size_t hop = std::size_t(analysis.hop());
        std::size_t frames = 0;
        for (double b : g.header.at("batches"))
            frames += std::size_t(b);
        const std::size_t length = (frames - 1) * hop + std::size_t(fft_size);
        veltrane::Array2D x(dual ? 2 : 1, length);
        for (std::size_t c = 0; c < x.rows(); ++c) {
            const std::vector<double> channel = test_signal(c, length);
            std::copy(channel.begin(), channel.end(), x.row(c).begin());
        }
        std::size_t next = 0;
        for (double b : g.header.at("batches")) {
            std::vector<veltrane::BlockView> batch;
            for (int i = 0; i < int(b); ++i, ++next)
                batch.emplace_back(x.data() + next * hop, x.rows(), std::size_t(fft_size), length);
            analysis.process(batch);
        }

        const double level_tolerance = (weighting == 0 || dual) ? 1e-6 : 0.01;
        for (const Golden::Row& r : g.rows) {
            SCOPED_TRACE(r.bin);
            ASSERT_LT(r.bin, analysis.levels().size());
            EXPECT_NEAR(db(analysis.power(0)[r.bin]), db(r.power1), 1e-6);
            if (dual)
                EXPECT_NEAR(db(analysis.power(1)[r.bin]), db(r.power2), 1e-6);
            else
                EXPECT_EQ(analysis.power(1)[r.bin], 0.0);
            EXPECT_NEAR(analysis.levels()[r.bin], r.level, level_tolerance);
        }
        EXPECT_EQ(analysis.showed_difference(), dual);
        EXPECT_EQ(analysis.peak_frequency(), g.header.at("peak_frequency").at(0));
    }
}

// The level scales against closed forms: on the amplitude scale a steady
// sine at a bin centre reads its RMS level, half-way between bins less by
// Hann's scalloping loss 20 log10(8 / (3 pi)) = -1.42 dB; the power scale
// reads 20 log10(A / 4); on the density scale white noise of variance s^2
// reads 10 log10(2 s^2 / fs) per Hz.
TEST(SpectrumAnalysisScales, SineRmsScallopingAndNoiseDensity) {
    constexpr int n = 8192;
    constexpr double fs = 48000.0;
    // The levels once the smoothing has settled on `count` frames of `signal`.
    const auto settled = [&](int scale, const std::function<double(std::size_t)>& signal, int count,
                             double response_time) {
        vv::SpectrumAnalysis analysis;
        analysis.set_fft_size(n);
        analysis.set_response_time(response_time);
        analysis.set_weighting(0);
        analysis.set_level_offset_db(vv::level_scale_offset_db(scale, n));
        veltrane::Array2D x(1, n);
        for (int f = 0; f < count; ++f) {
            for (std::size_t i = 0; i < std::size_t(n); ++i)
                x.row(0)[i] = signal(std::size_t(f) * n + i);
            const veltrane::BlockView frame = x;
            analysis.process(std::span<const veltrane::BlockView>(&frame, 1));
        }
        return analysis.levels();
    };
    const double bin_hz = fs / n;
    const double a = std::pow(10.0, -6.0 / 20.0);  // a -6 dB FS sine
    for (double where : {0.0, 0.5}) {
        SCOPED_TRACE(where);
        const double f = (512 + where) * bin_hz;
        // The same frame again and again: a steady spectrum.
        const auto sine = [&](std::size_t i) {
            return a * std::sin(2.0 * std::numbers::pi * f * double(i % n) / fs);
        };
        const double scallop_db = where == 0.0 ? 0.0 : 20.0 * std::log10(8.0 / (3.0 * std::numbers::pi));
        const auto amplitude = settled(vv::kAmplitudeScale, sine, 60, 0.025);
        EXPECT_NEAR(std::max(amplitude[512], amplitude[513]),
                    20.0 * std::log10(a / std::sqrt(2.0)) + scallop_db, 0.01);
        const auto power = settled(vv::kPowerScale, sine, 60, 0.025);
        EXPECT_NEAR(std::max(power[512], power[513]), 20.0 * std::log10(a / 4.0) + scallop_db, 0.01);
    }
    // White noise of s = 0.1: the density averaged over about 20 frames
    // (1 s of response) and 3900 bins.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> gauss(0.0, 0.1);
    const auto density = settled(
        vv::kDensityScale, [&](std::size_t) { return gauss(rng); }, 300, 1.0);
    double sum = 0.0;
    for (std::size_t k = 100; k < 4000; ++k)
        sum += std::pow(10.0, density[k] / 10.0);
    EXPECT_NEAR(10.0 * std::log10(sum / 3900.0), 10.0 * std::log10(2.0 * 0.01 / fs), 0.05);
}

// Independent frames of white noise (uniform, from a 64-bit LCG), `n`
// samples each, one row.
std::vector<veltrane::Array2D> noise_frames(std::size_t count, std::size_t n, double amplitude,
                                            std::uint64_t seed) {
    std::vector<veltrane::Array2D> frames;
    std::uint64_t state = seed;
    for (std::size_t f = 0; f < count; ++f) {
        veltrane::Array2D x(1, n);
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            x(0, i) = amplitude * (double(state >> 11) * 0x1p-53 - 0.5);
        }
        frames.push_back(std::move(x));
    }
    return frames;
}

void feed(vv::SpectrumAnalysis& analysis, const std::vector<veltrane::Array2D>& frames) {
    std::vector<veltrane::BlockView> batch;
    for (const veltrane::Array2D& f : frames)
        batch.push_back(f.view());
    analysis.process(batch);
}

// The spread of the averaged power over the bins, as variance / mean^2.
double relative_variance(const std::vector<double>& power) {
    double sum = 0, sum2 = 0;
    const std::size_t first = 2, last = power.size() - 2;  // away from DC and Nyquist
    for (std::size_t k = first; k < last; ++k) {
        sum += power[k];
        sum2 += power[k] * power[k];
    }
    const double n = double(last - first);
    const double mean = sum / n;
    return sum2 / n / (mean * mean) - 1.0;
}

// The power of one frame of white noise in a bin is exponentially
// distributed (variance = mean^2); the mean of N independent frames has
// variance mean^2 / N. Across 4000 bins the estimate is good to a few per
// cent; the neighbouring bins that the Hann window correlates widen that a
// little.
TEST(SpectrumAnalysisAveraging, LinearAndInfiniteMeansNarrowTheNoiseAsOneOverN) {
    using Mode = veltrane::signal::PowerAverage::Mode;
    constexpr std::size_t kN = 8192;
    struct Case {
        Mode mode;
        int count;
        std::size_t frames;
        double expected;
    };
    const Case cases[] = {
        {Mode::Linear, 4, 40, 1.0 / 4},     {Mode::Linear, 16, 40, 1.0 / 16},
        {Mode::Linear, 64, 100, 1.0 / 64},  {Mode::Infinite, 16, 8, 1.0 / 8},
        {Mode::Infinite, 16, 48, 1.0 / 48},
    };
    std::uint64_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.count << " after " << c.frames);
        vv::SpectrumAnalysis analysis;
        analysis.set_fft_size(int(kN));
        analysis.set_averaging(c.mode, c.count);
        feed(analysis, noise_frames(c.frames, kN, 0.5, ++seed));
        EXPECT_EQ(analysis.averaged_frames(),
                  std::min<std::size_t>(c.frames, c.mode == Mode::Linear ? std::size_t(c.count) : c.frames));
        EXPECT_NEAR(relative_variance(analysis.power(0)) / c.expected, 1.0, 0.12);
        // Uniform noise of peak 0.25 has power 1/48 per sample; the Hann
        // window's sum of squares is 3N/8, so each bin holds 3 / (8 N 48).
        double mean = 0;
        for (std::size_t k = 2; k + 2 < analysis.power(0).size(); ++k)
            mean += analysis.power(0)[k];
        mean /= double(analysis.power(0).size() - 4);
        EXPECT_NEAR(10 * std::log10(mean / (3.0 / (8.0 * kN * 48.0))), 0.0, 0.2);
    }
}

// The last N frames: loud noise followed by N quiet frames reads the quiet
// level alone, whatever came before.
TEST(SpectrumAnalysisAveraging, LinearForgetsWhatLeftTheWindow) {
    using Mode = veltrane::signal::PowerAverage::Mode;
    vv::SpectrumAnalysis analysis;
    analysis.set_fft_size(1024);
    analysis.set_averaging(Mode::Linear, 8);
    feed(analysis, noise_frames(20, 1024, 1.0, 3));
    const std::vector<double> loud = analysis.power(0);
    feed(analysis, noise_frames(8, 1024, 1e-3, 4));
    double ratio = 0;
    for (std::size_t k = 2; k < 500; ++k)
        ratio += analysis.power(0)[k] / loud[k];
    EXPECT_NEAR(10 * std::log10(ratio / 498), -60.0, 1.0);
}

// Maximum hold keeps a tone after it stops; a new mode starts afresh.
TEST(SpectrumAnalysisAveraging, MaxHoldHoldsAndSwitchingModesResets) {
    using Mode = veltrane::signal::PowerAverage::Mode;
    constexpr std::size_t kN = 1024;
    vv::SpectrumAnalysis analysis;
    analysis.set_fft_size(int(kN));
    analysis.set_averaging(Mode::MaxHold, 16);
    veltrane::Array2D tone(1, kN);
    const std::size_t bin = 64;  // 3 kHz
    for (std::size_t i = 0; i < kN; ++i)
        tone(0, i) = 0.5 * std::sin(2 * std::numbers::pi * double(bin * i) / double(kN));
    feed(analysis, {tone});
    const double held = analysis.levels()[bin];
    // A Hann-windowed sine of peak A on a bin: (A/4)^2 (the window is the
    // symmetric one: 0.01 dB more at N = 1024).
    EXPECT_NEAR(held, 20 * std::log10(0.5 / 4) + analysis.weighting_curve()[bin], 0.02);
    feed(analysis, noise_frames(30, kN, 1e-4, 5));
    EXPECT_EQ(analysis.levels()[bin], held);

    analysis.set_averaging(Mode::Infinite, 16);
    EXPECT_EQ(analysis.averaged_frames(), 0u);
    EXPECT_EQ(analysis.power(0)[bin], 0.0);
    feed(analysis, noise_frames(2, kN, 1e-4, 6));
    EXPECT_LT(analysis.levels()[bin], held - 60.0);
}

// Smoothing against a direct computation: each bin's level is the mean of
// the unsmoothed powers of the bins whose centres lie within a fraction of
// an octave around it (geometrically), in dB; the powers themselves, which
// the read-outs use, stay as they were.
TEST(SpectrumAnalysisSmoothing, LevelsAreTheMeanPowerOverTheOctaveFraction) {
    constexpr std::size_t kN = 4096;
    const std::vector<veltrane::Array2D> frames = noise_frames(1, kN, 1.0, 11);
    for (double fraction : {1.0 / 48, 1.0 / 6, 1.0 / 3}) {
        SCOPED_TRACE(fraction);
        vv::SpectrumAnalysis analysis, plain;
        for (vv::SpectrumAnalysis* a : {&analysis, &plain}) {
            a->set_fft_size(int(kN));
            a->set_weighting(0);
            a->set_averaging(veltrane::signal::PowerAverage::Mode::Linear, 2);
        }
        analysis.set_octave_smoothing(fraction);
        feed(analysis, frames);
        feed(plain, frames);
        const std::vector<double>& p = plain.power(0);
        EXPECT_EQ(analysis.power(0), p);
        const double bin_hz = 48000.0 / kN;
        for (std::size_t k : {1u, 10u, 100u, 1000u, 2000u}) {
            const double f = k * bin_hz, lo = f * std::pow(2.0, -fraction / 2),
                         hi = f * std::pow(2.0, fraction / 2);
            long double sum = 0;
            int n = 0;
            for (std::size_t j = 0; j < p.size(); ++j)
                if ((j * bin_hz >= lo && j * bin_hz <= hi) || j == k) {
                    sum += p[j];
                    ++n;
                }
            EXPECT_NEAR(analysis.levels()[k], 10 * std::log10(double(sum / n) + 1e-30), 1e-9) << k;
        }
    }
}

}  // namespace
