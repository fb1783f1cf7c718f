/*
 * Checks lfilter_float64_1D, a linear filter that carries its state between calls. The cases are a
 * band-pass, a 12th-order low-pass, two normalised Gaussian FIRs, and two cases with unequal
 * lengths and a[0] ≠ 1. Each is checked against a long-double direct form started from rest, for
 * exact agreement when cut into blocks and filtered in place, for how a NaN or infinite input
 * spreads, and for rejecting wrong sizes. The state has max(size of a, size of b) - 1 entries; the
 * returned zf passed back in as zi continues the same signal.
 */
#include "extensions/lfilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/error.h"

namespace veltrane::extensions {
namespace {

// Direct form from rest in long double: y[n] = (sum b x - sum a y) / a[0].
std::vector<long double> reference(const std::vector<double>& b, const std::vector<double>& a,
                                   const std::vector<double>& x) {
    // Zero initial state: terms that would reach before x[0] are left out by k <= n.
    std::vector<long double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        long double acc = 0;
        for (std::size_t k = 0; k < b.size() && k <= n; ++k)
            acc += (long double)b[k] * x[n - k];
        for (std::size_t k = 1; k < a.size() && k <= n; ++k)
            acc -= (long double)a[k] * y[n - k];
        // Dividing by a[0] covers coefficients that are not normalised, such as a[0] = 2 in
        // mixed_lengths.
        y[n] = acc / a[0];
    }
    return y;
}

std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = u(rng);
    return x;
}

std::vector<double> gaussian(int taps) {
    std::vector<double> g(taps);
    // The centre is (taps - 1) / 2 and sigma is taps / 6; for 11 taps that is 5 and about 1.83.
    // Dividing by the sum makes the gain at DC exactly 1.
    const double c = (taps - 1) / 2.0, sigma = taps / 6.0;
    double sum = 0;
    for (int i = 0; i < taps; ++i)
        sum += g[i] = std::exp(-0.5 * ((i - c) / sigma) * ((i - c) / sigma));
    for (auto& v : g)
        v /= sum;
    return g;
}

struct Case {
    const char* name;
    std::vector<double> b, a;
};

// One fourth-order octave band-pass, the 12th-order halving low-pass, and the
// two Gaussian smoothing FIRs of the long-time levels.
std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"bandpass5",
                 {0.3363108965857415, 0.0029152307841421206, -0.6666769535463926, 0.0029152307841421848,
                  0.3363108965857415},
                 {1.0, 1.5179045779899951, 0.6045055666013909, 0.3215227493617134, 0.2710064035996947}});
    c.push_back({"lowpass13",
                 {0.011536697475707477, 0.03863239409987755, 0.10808835129075559, 0.20611576754172498,
                  0.32963659619400776, 0.42517932605498265, 0.4661693965957637, 0.4251793260549823,
                  0.3296365961940077, 0.20611576754172484, 0.10808835129075547, 0.03863239409987752,
                  0.011536697475707474},
                 {1.0, -2.217799581317487, 6.050876867187728, -8.921323656714186, 13.006330216820826,
                  -13.58725771157039, 12.99339017045834, -9.673218888416496, 6.243626997073957,
                  -3.1439412347242843, 1.2640695988464932, -0.35467961675541876, 0.060088025064203764}});
    // The FIR is given a = {1, 0, ...} of the same length as b, so its state has taps - 1 entries.
    for (int taps : {11, 41}) {
        std::vector<double> a(taps, 0.0);
        a[0] = 1.0;
        c.push_back({taps == 11 ? "gauss11" : "gauss41", gaussian(taps), a});
    }
    // Unequal lengths and a[0] != 1 take the general path.
    c.push_back({"mixed_lengths", {0.5, 0.25, -0.125}, {2.0, -0.5}});
    // A single coefficient means order 1 and an empty state vector.
    c.push_back({"gain_only", {0.75}, {1.0}});
    return c;
}

class LfilterCases : public ::testing::TestWithParam<Case> {};

TEST_P(LfilterCases, MatchesLongDoubleDirectForm) {
    const Case& c = GetParam();
    const auto x = noise(4000, 1);
    // For example, lowpass13 has 13 coefficients, so its state has 12 entries.
    const auto order = std::max(c.a.size(), c.b.size());
    const auto r = lfilter_float64_1D(c.b, c.a, x, std::vector<double>(order - 1, 0.0));
    const auto ref = reference(c.b, c.a, x);
    ASSERT_EQ(r.y.size(), x.size());
    ASSERT_EQ(r.zf.size(), order - 1);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(r.y[n], (double)ref[n], 1e-10) << c.name << " n=" << n;
}

TEST_P(LfilterCases, BlocksFilterLikeOneSignal) {
    const Case& c = GetParam();
    const auto x = noise(1500, 2);
    const auto order = std::max(c.a.size(), c.b.size());
    const std::vector<double> zero(order - 1, 0.0);
    const auto whole = lfilter_float64_1D(c.b, c.a, x, zero);

    // Uneven cuts, including one-sample blocks, using the in-place form.
    std::vector<double> y(x.size());
    std::vector<double> z = zero;
    std::size_t pos = 0;
    // The lengths add up to 1500. z is both the state going in and the state coming out, so each
    // block continues where the last stopped.
    for (std::size_t len : {1u, 7u, 512u, 1u, 300u, 679u}) {
        std::span<const double> in(x.data() + pos, len);
        lfilter_float64_1D(c.b, c.a, in, z, std::span<double>(y.data() + pos, len), z);
        pos += len;
    }
    ASSERT_EQ(pos, x.size());
    // The check is exact equality: cutting the signal into blocks must not change a single bit of
    // the output or the state.
    EXPECT_EQ(y, whole.y) << c.name;
    EXPECT_EQ(z, whole.zf) << c.name;
}

TEST_P(LfilterCases, FiltersInPlace) {
    const Case& c = GetParam();
    auto x = noise(200, 3);
    const auto order = std::max(c.a.size(), c.b.size());
    const auto expected = lfilter_float64_1D(c.b, c.a, x, std::vector<double>(order - 1, 0.0));
    std::vector<double> z(order - 1, 0.0);
    // Here x is both input and output, and z both state in and state out.
    lfilter_float64_1D(c.b, c.a, x, z, x, z);
    EXPECT_EQ(x, expected.y);
    EXPECT_EQ(z, expected.zf);
}

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Filters, LfilterCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lfilter, NonFiniteInputPropagatesWithoutCrashing) {
    const auto cs = cases();
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // Recursive filter: the value poisons everything after it.
        auto x = noise(64, 4);
        // The first 10 outputs come before the bad sample and must stay finite.
        x[10] = bad;
        const auto& bp = cs[0];
        // The band-pass has 5 coefficients, so its state has 4 entries. Its feedback carries the
        // bad value into every later output.
        const auto r = lfilter_float64_1D(bp.b, bp.a, x, std::vector<double>(4, 0.0));
        for (std::size_t n = 0; n < 10; ++n)
            EXPECT_TRUE(std::isfinite(r.y[n]));
        for (std::size_t n = 10; n < x.size(); ++n)
            EXPECT_FALSE(std::isfinite(r.y[n])) << n;

        // Smoothing FIR: only the 11 outputs that see the sample are affected.
        const auto& g = cs[2];
        // cs[2] is gauss11: 11 taps, so outputs 10 through 20 include x[10], and the FIR has no
        // feedback to carry it further.
        const auto f = lfilter_float64_1D(g.b, g.a, x, std::vector<double>(10, 0.0));
        auto clean = x;
        // The reference is run with the bad sample zeroed, and the outputs that never see it are
        // compared with that reference.
        clean[10] = 0.0;
        const auto ref = reference(g.b, g.a, clean);
        for (std::size_t n = 0; n < x.size(); ++n) {
            if (n >= 10 && n < 21)
                EXPECT_FALSE(std::isfinite(f.y[n])) << n;
            else
                EXPECT_NEAR(f.y[n], (double)ref[n], 1e-12) << n;
        }
    }
}

TEST(Lfilter, RejectsMismatchedSizes) {
    const std::vector<double> b{1.0, 0.5}, a{1.0, -0.5}, x{1.0, 2.0};
    std::vector<double> y(2), z(1), short_y(1);
    // b and a have 2 entries each, so the state must have 1 entry, not 2.
    EXPECT_THROW(lfilter_float64_1D(b, a, x, std::vector<double>(2), y, z), Error);
    // The output has to be as long as the input.
    EXPECT_THROW(lfilter_float64_1D(b, a, x, z, short_y, z), Error);
    // a[0] = 0 cannot be divided by, so it must be rejected.
    EXPECT_THROW(lfilter_float64_1D(b, std::vector<double>{0.0, 1.0}, x, z, y, z), Error);
    // An empty b is rejected.
    EXPECT_THROW(lfilter_float64_1D(std::vector<double>{}, a, x, z), Error);
}

}  // namespace
}  // namespace veltrane::extensions
