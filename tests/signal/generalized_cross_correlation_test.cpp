#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "signal/generalizedcrosscorrelation.h"

namespace veltrane::signal {
namespace {

using ld = long double;
using cld = std::complex<long double>;

// The phase-transform correlation written out directly: mean removed, Hann
// weighted, direct DFTs of n points, whitened cross spectrum and the inverse
// of a real spectrum over 2 floor(n / 2) points, all in long double.
std::vector<ld> reference(const std::vector<float>& d0, const std::vector<float>& d1) {
    const std::size_t n = d0.size();
    const ld pi = std::numbers::pi_v<ld>;
    auto spectrum = [&](const std::vector<float>& d) {
        ld mean = 0;
        for (float x : d)
            mean += x;
        mean /= n;
        std::vector<cld> bins(n / 2 + 1);
        for (std::size_t k = 0; k < bins.size(); ++k)
            for (std::size_t j = 0; j < n; ++j) {
                const ld w = 0.5L - 0.5L * std::cos(2 * pi * j / (n - 1));
                bins[k] += (d[j] - mean) * w * std::polar(1.0L, -2 * pi * ((k * j) % n) / n);
            }
        return bins;
    };
    const std::vector<cld> a = spectrum(d0), b = spectrum(d1);
    std::vector<cld> g(a.size());
    ld largest = 0;
    for (std::size_t k = 0; k < g.size(); ++k) {
        g[k] = std::conj(a[k]) * b[k];
        largest = std::max(largest, std::abs(g[k]));
    }
    for (cld& v : g)
        v /= 1e-10L * largest + std::abs(v);
    const std::size_t m = 2 * (n / 2);
    std::vector<ld> out(m);
    for (std::size_t t = 0; t < m; ++t) {
        ld acc = g[0].real() + g[m / 2].real() * ((t % 2) ? -1 : 1);
        for (std::size_t k = 1; k < m / 2; ++k)
            acc += 2 * (g[k] * std::polar(1.0L, 2 * pi * ((k * t) % m) / m)).real();
        out[t] = acc / m;
    }
    return out;
}

TEST(GeneralizedCrossCorrelation, MatchesTheDirectFormula) {
    // Even and odd window lengths; the odd one correlates over n - 1 lags.
    for (const std::size_t n : {64u, 63u, 5000u}) {
        SCOPED_TRACE(n);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise;
        std::vector<float> d0(n), d1(n);
        for (std::size_t i = 0; i < n; ++i)
            d0[i] = static_cast<float>(0.3 + noise(rng));
        // d1 lags d0 by 5 samples, plus its own noise.
        for (std::size_t i = 0; i < n; ++i)
            d1[i] = static_cast<float>((i >= 5 ? d0[i - 5] : 0.0) + 0.2 * noise(rng));

        GeneralizedCrossCorrelation gcc(n);
        ASSERT_EQ(gcc.output_size(), 2 * (n / 2));
        const std::vector<double> got = [&] {
            const auto x = gcc.compute({d0}, {d1});
            return std::vector<double>(x.begin(), x.end());
        }();
        ASSERT_EQ(got.size(), gcc.output_size());
        if (n <= 64) {
            const std::vector<ld> want = reference(d0, d1);
            for (std::size_t t = 0; t < got.size(); ++t)
                ASSERT_NEAR(got[t], static_cast<double>(want[t]), 1e-12) << t;
        }
        // The peak sits at the lag of d1 behind d0.
        EXPECT_EQ(std::max_element(got.begin(), got.end()) - got.begin(), 5);

        // A window handed over in two pieces (a ring's wrap) is the same window.
        const std::span<const float> s0(d0), s1(d1);
        const auto split = gcc.compute({s0.first(17), s0.subspan(17)}, {s1.first(n - 3), s1.subspan(n - 3)});
        for (std::size_t t = 0; t < got.size(); ++t)
            ASSERT_NEAR(split[t], got[t], 1e-12) << t;
    }
}

TEST(GeneralizedCrossCorrelation, RejectsWrongLengthsAndStopsWhenCancelled) {
    EXPECT_THROW(GeneralizedCrossCorrelation(1), Error);
    GeneralizedCrossCorrelation gcc(32);
    const std::vector<float> a(32, 1.0f), b(31, 1.0f);
    EXPECT_THROW(gcc.compute({a}, {b}), Error);
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(gcc.compute({a}, {a}, &cancel).empty());
}

// One period of a correlation peaking at the fractional lag c: the inverse
// DFT of a unit spectrum of bins -K ... K delayed by c, in its closed form
// (the Dirichlet kernel), times `sign`. Even around c, so c is its peak.
std::vector<float> band_limited_peak(std::size_t n, std::size_t K, double c, double sign) {
    std::vector<float> r(n);
    const ld pi = std::numbers::pi_v<ld>;
    for (std::size_t m = 0; m < n; ++m) {
        const ld x = pi * (ld(m) - c) / ld(n);
        const ld s = std::sin(x);
        const ld v = std::abs(s) < 1e-15L ? ld(2 * K + 1) : std::sin((2 * K + 1) * x) / s;
        r[m] = static_cast<float>(sign * v / ld(n));
    }
    return r;
}

TEST(InterpolatedPeak, FindsTheFractionalLagOfABandLimitedPeak) {
    struct Case {
        std::size_t n, K;
        double c;
        double sign;
        double tolerance;  // lags
    } const cases[] = {
        // Every lag in the sum.
        {64, 31, 10.3, 1.0, 1e-4},
        {64, 28, 17.0, -1.0, 1e-4},
        {2048, 1023, 1023.6, 1.0, 1e-4},
        // Across the wrap: the peak just below lag 0.
        {2400, 1100, 2399.75, -1.0, 1e-4},
        {2400, 1199, 0.45, 1.0, 1e-4},
        // Long periods: the lags within 1024 of the peak.
        {24000, 11999, 38.4, 1.0, 1e-3},
        {24000, 10800, 23961.6, -1.0, 1e-3},
        {24000, 11999, 12000.5 - 0.07, 1.0, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.c);
        const std::vector<float> r = band_limited_peak(c.n, c.K, c.c, c.sign);
        std::size_t peak = 0;
        for (std::size_t k = 1; k < r.size(); ++k)
            if (std::abs(r[k]) > std::abs(r[peak]))
                peak = k;
        const double found = interpolated_peak(r, peak);
        EXPECT_LE(std::abs(found - double(peak)), 1.0);
        // The same lag, up to whole periods.
        double off = std::fmod(found - c.c, double(c.n));
        off -= double(c.n) * std::round(off / double(c.n));
        EXPECT_NEAR(off, 0.0, c.tolerance);
    }
}

}  // namespace
}  // namespace veltrane::signal
