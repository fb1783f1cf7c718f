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

}  // namespace
