#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "signal/generalized_cross_correlation.h"

namespace veltrane::signal {
namespace {

using ld = long double;
using cld = std::complex<long double>;

// The phase-transform correlation written out directly: mean removed, Hann
// weighted, direct DFTs of n points, whitened cross spectrum and the inverse
// of a real spectrum over 2 floor(n / 2) points, all in long double.
std::vector<ld> reference(const std::vector<double>& d0, const std::vector<double>& d1) {
    const std::size_t n = d0.size();
    const ld pi = std::numbers::pi_v<ld>;
    auto spectrum = [&](const std::vector<double>& d) {
        ld mean = 0;
        for (double x : d)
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
        std::vector<double> d0(n), d1(n);
        for (std::size_t i = 0; i < n; ++i)
            d0[i] = 0.3 + noise(rng);
        // d1 lags d0 by 5 samples, plus its own noise.
        for (std::size_t i = 0; i < n; ++i)
            d1[i] = (i >= 5 ? d0[i - 5] : 0.0) + 0.2 * noise(rng);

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
        const std::span<const double> s0(d0), s1(d1);
        const auto split = gcc.compute({s0.first(17), s0.subspan(17)}, {s1.first(n - 3), s1.subspan(n - 3)});
        for (std::size_t t = 0; t < got.size(); ++t)
            ASSERT_NEAR(split[t], got[t], 1e-12) << t;
    }
}

TEST(GeneralizedCrossCorrelation, RejectsWrongLengthsAndStopsWhenCancelled) {
    EXPECT_THROW(GeneralizedCrossCorrelation(1), Error);
    GeneralizedCrossCorrelation gcc(32);
    const std::vector<double> a(32, 1.0), b(31, 1.0);
    EXPECT_THROW(gcc.compute({a}, {b}), Error);
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(gcc.compute({a}, {a}, &cancel).empty());
}

}  // namespace
}  // namespace veltrane::signal
