/*
 * Tests audioproc, which set_fftsize sets up for an FFT size N. It supplies bin frequencies
 * k·48000/N for k up to N/2, per-bin A, B and C weighting curves, and a symmetric Hann window.
 * analyzelive returns the windowed power spectrum divided by N². Results are checked against a
 * long double direct DFT and a reference weighting table, and captured log lines show which arrays
 * each setter rebuilds.
 */
#include <cmath>
#include <complex>
#include <iterator>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "signal/audioproc.h"
#include "testutil.h"

namespace veltrane::signal {
namespace {

const std::string kWindowLine = "audioproc: updating window";

// Counts captured log lines that contain the frequency-cache message.
int cache_lines(const test::LogCapture& log) {
    int n = 0;
    for (const auto& line : log.lines())
        if (line.find("audioproc: updating frequency cache") != std::string::npos)
            ++n;
    return n;
}

// 48000/32 gives 1500 Hz per bin over 17 bins. At 16384 the spacing 2.9296875 is exact in binary,
// so exact equality holds and bin 8192 lands on 24000.
TEST(Audioproc, BinFrequencies) {
    audioproc p;
    p.set_fftsize(32);
    const auto f32 = p.get_freq_scale();
    ASSERT_EQ(f32->size(), 17u);
    for (std::size_t k = 0; k < 17; ++k)
        EXPECT_EQ((*f32)[k], 1500.0 * k);

    p.set_fftsize(16384);
    const auto f = p.get_freq_scale();
    ASSERT_EQ(f->size(), 8193u);
    for (std::size_t k = 0; k < f->size(); ++k)
        ASSERT_EQ((*f)[k], 2.9296875 * k);
    EXPECT_EQ(f->back(), 24000.0);
    EXPECT_EQ(p.size_sq(), 16384.0 * 16384.0);
    EXPECT_EQ(p.window()->size(), 16384u);
    for (const auto& w : {p.get_freq_weighting().A, p.get_freq_weighting().B, p.get_freq_weighting().C})
        EXPECT_EQ(w->size(), 8193u);
}

TEST(Audioproc, WeightingCurvesMatchTheReferenceTable) {
    // A size whose bins fall every 0.5 Hz puts every reference frequency on a bin.
    audioproc p;
    // 48000/96000 gives 0.5 Hz per bin, so frequency f sits at bin 2f: 31.5 Hz is bin 63.
    p.set_fftsize(96000);
    const auto freq = p.get_freq_scale();
    const auto w = p.get_freq_weighting();
    struct Row {
        double f, A, B, C;
    };
    const Row table[] = {
        {31.5, -39.5, -17.1, -3.0}, {100, -19.1, -5.6, -0.3},    {1000, 0.0, 0.0, -0.0},
        {10000, -2.5, -4.3, -4.4},  {20000, -9.3, -11.2, -11.3},
    };
    for (const Row& r : table) {
        const auto k = static_cast<std::size_t>(r.f * 2);
        ASSERT_EQ((*freq)[k], r.f);
        EXPECT_NEAR((*w.A)[k], r.A, 0.05) << r.f;
        EXPECT_NEAR((*w.B)[k], r.B, 0.05) << r.f;
        EXPECT_NEAR((*w.C)[k], r.C, 0.05) << r.f;
    }
    // At DC the curves hold finite values rather than minus infinity.
    EXPECT_NEAR((*w.A)[0], -998.0, 1e-9);
    EXPECT_NEAR((*w.B)[0], -999.83, 1e-9);
    EXPECT_NEAR((*w.C)[0], -999.94, 1e-9);
}

TEST(Audioproc, FullScaleBinCentredSineReadsMinus12dB) {
    audioproc p;
    p.set_fftsize(8192);
    const std::size_t k0 = 1024;
    std::vector<double> x(8192);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = std::sin(2.0 * std::numbers::pi * k0 * n / 8192.0);
    const auto spectrum = p.analyzelive(x);
    ASSERT_EQ(spectrum.size(), 4097u);
    EXPECT_NEAR(10.0 * std::log10(spectrum[k0]), -12.04, 0.005);
    EXPECT_LT(10.0 * std::log10(spectrum[k0 + 3] + 1e-30), -100.0);
}

// |DFT(hann * x)|^2 / N^2 in long double, straight from the definitions.
std::vector<long double> direct_power_spectrum(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    const long double pi = std::numbers::pi_v<long double>;
    std::vector<long double> out;
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<long double> acc = 0;
        for (int j = 0; j < n; ++j) {
            // The denominator n - 1 makes the window symmetric.
            const long double w = 0.5L * (1.0L - std::cos(2.0L * pi * j / (n - 1)));
            // Reducing k·j modulo n keeps the angle within one turn, so cos and sin stay accurate
            // for large products.
            const long double a = -2.0L * pi * ((static_cast<long long>(k) * j) % n) / n;
            acc += w * x[static_cast<std::size_t>(j)] * std::complex<long double>(std::cos(a), std::sin(a));
        }
        out.push_back(std::norm(acc) / (static_cast<long double>(n) * n));
    }
    return out;
}

// Seeding with n makes each size's random frame reproducible. Every bin must match the direct DFT
// to 1e-15 absolute, and the last bin frequency is (n/2)·48000/n, e.g. 19200 Hz for n = 5.
void expect_matches_direct_dft(audioproc& p, int n) {
    std::mt19937 gen(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (auto& v : x)
        v = d(gen);
    std::vector<double> out(static_cast<std::size_t>(n / 2 + 1));
    ASSERT_NO_THROW(p.analyzelive(x, out)) << "size " << n;
    const auto want = direct_power_spectrum(x);
    for (std::size_t k = 0; k < want.size(); ++k)
        ASSERT_NEAR(out[k], static_cast<double>(want[k]), 1e-15) << "size " << n << " bin " << k;
    ASSERT_EQ(p.get_freq_scale()->size(), want.size());
    EXPECT_DOUBLE_EQ(p.get_freq_scale()->back(), (n / 2) * 48000.0 / n);
}

// Any size of 2 or more, powers of two or not: 10 is also the size of the
// construction placeholder, which must not pass for a planned size.
const int kSizes[] = {2, 3, 5, 10, 17, 32, 100, 102, 1000, 1024, 1031, 1536};

TEST(Audioproc, PowerSpectrumMatchesDirectWindowedDftOnAFreshObject) {
    for (int n : kSizes) {
        audioproc p;
        p.set_fftsize(n);
        expect_matches_direct_dft(p, n);
    }
}

// One object runs through the sizes upward and then downward, so anything left over from a larger
// or smaller previous size would show as a mismatch.
TEST(Audioproc, PowerSpectrumMatchesDirectWindowedDftAfterEverySizeChange) {
    audioproc p;
    for (int n : kSizes) {
        p.set_fftsize(n);
        expect_matches_direct_dft(p, n);
    }
    for (int i = static_cast<int>(std::size(kSizes)) - 1; i >= 0; --i) {
        p.set_fftsize(kSizes[i]);
        expect_matches_direct_dft(p, kSizes[i]);
    }
}

TEST(Audioproc, WindowIsSymmetricHannAndZerosGiveZeros) {
    audioproc p;
    p.set_fftsize(32);
    const auto w = p.window();
    EXPECT_EQ((*w)[0], 0.0);
    EXPECT_NEAR((*w)[31], 0.0, 1e-16);
    // Index 15 of 32 uses the denominator 31, the symmetric form.
    EXPECT_NEAR((*w)[15], 0.5 * (1 - std::cos(2 * std::numbers::pi * 15 / 31)), 1e-16);
    const std::vector<double> zeros(32, 0.0);
    for (double v : p.analyzelive(zeros))
        EXPECT_EQ(v, 0.0);

    // norm_square divides by N^2.
    const std::vector<std::complex<double>> bins{{3.0, 4.0}, {0.0, -32.0}};
    const auto ns = p.norm_square(bins);
    // |3+4i|² = 25, divided by 32² = 1024; |-32i|² = 1024 gives exactly 1.
    EXPECT_EQ(ns[0], 25.0 / 1024.0);
    EXPECT_EQ(ns[1], 1.0);
}

TEST(Audioproc, RebuildRules) {
    test::LogCapture log;
    audioproc p;
    p.set_maxfreq(20000.0);
    p.set_fftsize(1024);
    const auto freq = p.get_freq_scale();
    const auto weights = p.get_freq_weighting();
    const auto window = p.window();
    const int windows = log.count(kWindowLine);
    const int caches = cache_lines(log);
    // Setting maxfreq and then the size logs at least two window updates and one cache update.
    EXPECT_GE(windows, 2);
    EXPECT_GE(caches, 1);

    // Same size: nothing happens.
    p.set_fftsize(1024);
    EXPECT_EQ(log.count(kWindowLine), windows);
    EXPECT_EQ(cache_lines(log), caches);
    // Pointer equality shows the same shared array is still handed out.
    EXPECT_EQ(p.get_freq_scale(), freq);

    // Only maxfreq: the window is rebuilt (logged), the cache is not.
    p.set_maxfreq(10000.0);
    EXPECT_EQ(log.count(kWindowLine), windows + 1);
    EXPECT_EQ(cache_lines(log), caches);
    EXPECT_EQ(p.get_freq_scale(), freq);
    EXPECT_EQ(p.get_freq_weighting().A, weights.A);
    p.set_maxfreq(10000.0);
    EXPECT_EQ(log.count(kWindowLine), windows + 1);

    // A new size replaces the arrays; references taken earlier keep the old values.
    p.set_fftsize(2048);
    EXPECT_EQ(cache_lines(log), caches + 1);
    EXPECT_EQ(p.get_freq_scale()->size(), 1025u);
    EXPECT_EQ(freq->size(), 513u);
    EXPECT_EQ(weights.A->size(), 513u);
    EXPECT_EQ(window->size(), 1024u);
    EXPECT_EQ(p.window()->size(), 2048u);
}

TEST(Audioproc, OddSizesSharingABinCountGetTheirOwnCache) {
    audioproc p;
    // Sizes 18 and 19 both have 10 bins (18/2 + 1 and 19/2 + 1). A cache keyed on bin count would
    // give size 19 the scale of size 18, whose last bin is 24000 instead of 9·48000/19 ≈ 22736.8.
    p.set_fftsize(18);
    EXPECT_NE((*p.get_freq_weighting().A)[5], 0.0);  // not the placeholder zeros
    p.set_fftsize(19);
    const auto f = p.get_freq_scale();
    ASSERT_EQ(f->size(), 10u);
    EXPECT_DOUBLE_EQ((*f)[9], 9 * 48000.0 / 19);
}

TEST(Audioproc, RejectsFramesOfTheWrongLength) {
    audioproc p;
    // Before any size is set, even a 10-sample frame is refused; after the failed set_fftsize(1)
    // the size stays 64.
    EXPECT_THROW(p.analyzelive(std::vector<double>(10, 0.0)), std::exception);  // no size set yet
    p.set_fftsize(64);
    EXPECT_THROW(p.analyzelive(std::vector<double>(63, 0.0)), std::exception);
    std::vector<double> small(10);
    // The output buffer of 10 is shorter than the 33 bins of size 64.
    EXPECT_THROW(p.analyzelive(std::vector<double>(64, 0.0), small), std::exception);
    EXPECT_THROW(p.set_fftsize(1), std::exception);
    EXPECT_EQ(p.fft_size(), 64);
}

}  // namespace
}  // namespace veltrane::signal
