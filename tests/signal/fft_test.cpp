/*
 * Compares `RealFft`, `rfft`/`irfft` and `fft`/`ifft` against a direct DFT computed in long double
 * on seeded random inputs. Tolerances grow with the size. Large sizes check only a sample of bins
 * to keep the reference fast. The file also checks that `fft_plan` returns one shared plan per
 * kind and size, and that `RealFft` objects sharing a plan do not disturb each other's results.
 */
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "signal/fft.h"
#include "signal/fftplan.h"
#include "signal/realfft.h"

namespace veltrane::signal {
namespace {

using cld = std::complex<long double>;

// Direct DFT in long double, with an exact-index twiddle table. `bins`
// selects the outputs to compute (all when empty). sign -1: forward.
std::vector<cld> direct_dft(const std::vector<cld>& x, int sign, const std::vector<std::size_t>& bins) {
    // The twiddle table covers only n exact angles; every product exponent is reduced mod n before
    // lookup, so no large angle is ever rounded.
    const std::size_t n = x.size();
    std::vector<cld> w(n);
    for (std::size_t k = 0; k < n; ++k) {
        const long double a = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(k) / n;
        w[k] = {std::cos(a), sign * std::sin(a)};
    }
    std::vector<cld> out(bins.size());
    for (std::size_t b = 0; b < bins.size(); ++b) {
        cld acc = 0;
        std::size_t idx = 0;
        for (std::size_t j = 0; j < n; ++j) {
            acc += x[j] * w[idx];
            // `idx` tracks j * bin mod n incrementally. For n = 8 and bin 3 it runs 0, 3, 6, 1, 4,
            // …, never forming a large product.
            idx += bins[b];
            idx %= n;
        }
        out[b] = acc;
    }
    return out;
}

std::vector<std::size_t> all_bins(std::size_t count) {
    std::vector<std::size_t> b(count);
    for (std::size_t i = 0; i < count; ++i)
        b[i] = i;
    return b;
}

// Every bin for small sizes; for large ones the first and last bins and a
// spread of others, to keep the long-double reference quick.
std::vector<std::size_t> checked_bins(std::size_t count) {
    // For count 8193 (n = 16384) the step is 8193 / 61 = 134, giving middle bins 8, 142, …, 8182
    // between the first and last eight.
    if (count <= 1100)
        return all_bins(count);
    std::vector<std::size_t> b;
    for (std::size_t i = 0; i < 8; ++i)
        b.push_back(i);
    for (std::size_t i = 8; i + 8 < count; i += count / 61)
        b.push_back(i);
    for (std::size_t i = count - 8; i < count; ++i)
        b.push_back(i);
    return b;
}

// Seeded `mt19937`, so each size sees reproducible input.
std::vector<double> random_real(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = d(gen);
    return x;
}

std::vector<std::complex<double>> random_complex(std::size_t n, unsigned seed) {
    auto re = random_real(n, seed);
    // The imaginary parts use a different seed so they are not copies of the real parts.
    auto im = random_real(n, seed + 1000);
    std::vector<std::complex<double>> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = {re[i], im[i]};
    return x;
}

// For n = 1024: 1e-13 * 32 * log2(2048) = 3.52e-11, plus a floor of 1e-14 that keeps n = 1 above
// zero.
double tolerance(std::size_t n) {
    return 1e-13 * std::sqrt(static_cast<double>(n)) * std::log2(2.0 * n) + 1e-14;
}

// Real and imaginary parts are checked separately against the long-double value rounded to double.
void expect_close(const std::complex<double>& got, const cld& want, double tol, std::size_t n,
                  std::size_t k) {
    EXPECT_NEAR(got.real(), static_cast<double>(want.real()), tol) << "size " << n << " bin " << k;
    EXPECT_NEAR(got.imag(), static_cast<double>(want.imag()), tol) << "size " << n << " bin " << k;
}

TEST(Fft, RealForwardPowersOfTwoMatchDirectDft) {
    for (std::size_t n = 32; n <= 16384; n *= 2) {
        const auto x = random_real(n, static_cast<unsigned>(n));
        RealFft f(n);
        // A real transform returns only bins 0 … n/2; the remaining bins are conjugate mirrors of
        // these.
        ASSERT_EQ(f.execute(x).size(), n / 2 + 1);
        const auto got = f.execute(x);
        const auto bins = checked_bins(n / 2 + 1);
        const auto want = direct_dft(std::vector<cld>(x.begin(), x.end()), -1, bins);
        for (std::size_t b = 0; b < bins.size(); ++b)
            expect_close(got[bins[b]], want[b], tolerance(n), n, bins[b]);
    }
}

TEST(Fft, RealAndComplexOfAnyLengthMatchDirectDft) {
    // Lengths include 1, primes, odd composites and non-powers of two.
    for (std::size_t n : {1u, 2u, 3u, 5u, 7u, 17u, 100u, 243u, 1000u, 1023u}) {
        SCOPED_TRACE(n);
        const double tol = tolerance(n);

        // Real forward.
        const auto x = random_real(n, static_cast<unsigned>(n) + 7);
        const auto X = rfft(x);
        ASSERT_EQ(X.size(), n / 2 + 1);
        const auto Xref = direct_dft(std::vector<cld>(x.begin(), x.end()), -1, all_bins(n / 2 + 1));
        for (std::size_t k = 0; k < X.size(); ++k)
            expect_close(X[k], Xref[k], tol, n, k);

        // Real inverse of a random Hermitian spectrum.
        auto half = random_complex(n / 2 + 1, static_cast<unsigned>(n) + 11);
        // Bin 0, and bin n/2 when n is even, are their own mirror images, so a Hermitian spectrum
        // needs them to be real.
        half[0].imag(0.0);
        if (n % 2 == 0)
            half[n / 2].imag(0.0);
        std::vector<cld> full(n);
        // Full spectrum by mirroring: for k > n/2, bin k is the conjugate of half[n - k].
        for (std::size_t k = 0; k < n; ++k) {
            const auto& h = k <= n / 2 ? half[k] : half[n - k];
            full[k] = k <= n / 2 ? cld(h.real(), h.imag()) : cld(h.real(), -h.imag());
        }
        // The reference is unscaled, so dividing by n at the check shows `irfft` includes the 1/n
        // factor.
        const auto y = irfft(half, n);
        const auto yref = direct_dft(full, +1, all_bins(n));
        ASSERT_EQ(y.size(), n);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(y[i], static_cast<double>(yref[i].real() / n), tol) << i;

        // Complex forward and inverse.
        const auto z = random_complex(n, static_cast<unsigned>(n) + 13);
        const std::vector<cld> zl(z.begin(), z.end());
        const auto Z = fft(z);
        const auto Zref = direct_dft(zl, -1, all_bins(n));
        for (std::size_t k = 0; k < n; ++k)
            expect_close(Z[k], Zref[k], tol, n, k);
        // `ifft` is checked against the unscaled inverse divided by n, so it must normalise.
        const auto zi = ifft(z);
        const auto ziref = direct_dft(zl, +1, all_bins(n));
        for (std::size_t k = 0; k < n; ++k)
            expect_close(zi[k], ziref[k] / static_cast<long double>(n), tol, n, k);
    }
}

TEST(Fft, InversesUndoForwardsAndEmptyInputsGiveEmptyOutputs) {
    const auto x = random_real(4096, 3);
    // Round trip at 4096 points must come back within 1e-14 of every sample.
    const auto back = irfft(rfft(x), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(back[i], x[i], 1e-14);

    // Every transform maps empty input to empty output; `irfft` does so for output length 0.
    EXPECT_TRUE(rfft({}).empty());
    EXPECT_TRUE(fft({}).empty());
    EXPECT_TRUE(ifft({}).empty());
    EXPECT_TRUE(irfft({}, 0).empty());
}

TEST(Fft, PlansAreMadeOncePerSizeAndKind) {
    // Plans compare equal only for the same kind and size; size 0 throws.
    const auto a = fft_plan(FftKind::RealForward, 512);
    EXPECT_EQ(fft_plan(FftKind::RealForward, 512), a);
    EXPECT_NE(fft_plan(FftKind::RealInverse, 512), a);
    EXPECT_NE(fft_plan(FftKind::RealForward, 1024), a);
    EXPECT_THROW(fft_plan(FftKind::ComplexForward, 0), std::exception);

    // Two users of one plan keep their own buffers.
    RealFft f1(512), f2(512);
    const auto x = random_real(512, 5);
    const auto y = random_real(512, 6);
    const auto first = f1.execute(x);
    // Copies the first result, so the final check compares against values taken before `f2` ran.
    const std::vector<std::complex<double>> X(first.begin(), first.end());
    f2.execute(y);
    const auto again = f1.execute(x);
    // Exact equality: the same input through the same plan must give bit-identical output.
    for (std::size_t k = 0; k < X.size(); ++k)
        EXPECT_EQ(again[k], X[k]);
}

}  // namespace
}  // namespace veltrane::signal
