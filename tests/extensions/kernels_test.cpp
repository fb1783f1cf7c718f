/*
 * Checks the numeric kernels against plain references computed in long double. For exponential
 * smoothing, the result of a precomputed kernel is compared with the step-by-step recurrence on
 * seeded random data. The tests cover block lengths shorter than, equal to and longer than the
 * kernel, reading only the kernel's tail, and one result per row of a 2D array. They also check
 * response_alpha against its 35 % rule, colour lookup of floats into a palette (including NaN,
 * infinity and strided input), and linear interpolation into the columns of a 2D array.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "extensions/expsmoothingconv.h"
#include "extensions/linearinterp.h"
#include "extensions/lookuptable.h"

namespace veltrane::extensions {
namespace {

// The recurrence that callers rely on, in long double.
long double recurrence(double alpha, const std::vector<double>& data, double previous) {
    // Starts from `previous`; with alpha = 1 the result is simply the last sample, and with no
    // data it is `previous`.
    long double y = previous;
    for (double x : data)
        y = (1.0L - alpha) * y + static_cast<long double>(alpha) * x;
    return y;
}

// A fixed seed gives the same uniform [0, 1) samples on every run.
std::vector<double> random_data(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v)
        x = d(gen);
    return v;
}

TEST(ExpSmoothing, MatchesTheRecurrenceForEveryBlockLength) {
    const std::size_t K = 1000;
    for (double alpha : {1e-4, 0.01, 0.3, 1.0}) {
        const auto kernel = exp_smoothing_kernel(alpha, K);
        ASSERT_EQ(kernel.back(), 1.0);
        // N = 0, N < K, N = K, and N > K (the older samples still count).
        for (std::size_t N : {0u, 1u, 37u, 999u, 1000u, 1001u, 2500u}) {
            // N runs from 0 through the kernel length of 1000 and past it to 2500, where samples
            // older than the kernel must still count.
            const auto data = random_data(N, static_cast<unsigned>(N) + 1);
            for (double previous : {0.0, 1e-30, 0.8}) {
                const double got = exp_smoothed_value(kernel, alpha, data, previous);
                const long double want = recurrence(alpha, data, previous);
                // The tolerance is relative: 1e-13 times (1 + |want|).
                EXPECT_NEAR(got, static_cast<double>(want),
                            1e-13 * (1.0 + std::fabs(static_cast<double>(want))))
                    << "alpha " << alpha << " N " << N << " previous " << previous;
            }
        }
    }
}

TEST(ExpSmoothing, ReadsOnlyTheLastNKernelEntries) {
    // Entries before K - N are poisoned: they must not reach the result.
    const double alpha = 0.05;
    auto kernel = exp_smoothing_kernel(alpha, 64);
    // The first 54 entries become NaN. The data has 10 samples, so only the last 10 entries may be
    // read; reading any NaN would make the result NaN and fail the check.
    for (std::size_t i = 0; i < 64 - 10; ++i)
        kernel[i] = std::numeric_limits<double>::quiet_NaN();
    const auto data = random_data(10, 3);
    EXPECT_NEAR(exp_smoothed_value(kernel, alpha, data, 0.5),
                static_cast<double>(recurrence(alpha, data, 0.5)), 1e-15);
    // An empty kernel with empty data returns `previous` unchanged.
    EXPECT_EQ(exp_smoothed_value({}, alpha, {}, 0.25), 0.25);
}

TEST(ExpSmoothing, RowsVersionSmoothsEveryRowFromItsOwnPrevious) {
    const double alpha = 0.02;
    const auto kernel = exp_smoothing_kernel(alpha, 8192);
    // With 0 columns, each row's result is its own previous value.
    for (std::size_t cols : {0u, 1u, 4u}) {
        Array2D data(5, cols);
        std::vector<double> previous(5);
        for (std::size_t r = 0; r < 5; ++r) {
            previous[r] = 0.1 * r;
            for (std::size_t c = 0; c < cols; ++c)
                data(r, c) = std::sin(1.0 + r + 3.0 * c);
        }
        const auto out = exp_smoothed_value_rows(kernel, alpha, data.view(), previous);
        ASSERT_EQ(out.size(), 5u);
        for (std::size_t r = 0; r < 5; ++r) {
            const std::vector<double> row(data.row(r).begin(), data.row(r).end());
            EXPECT_NEAR(out[r], static_cast<double>(recurrence(alpha, row, previous[r])), 1e-15) << r;
        }
    }
    // Rows longer than the kernel, too.
    const auto shortk = exp_smoothing_kernel(alpha, 3);
    // A 3-entry kernel with 9-sample rows covers rows longer than the kernel.
    Array2D data(2, 9, 1.0);
    const auto out = exp_smoothed_value_rows(shortk, alpha, data.view(), std::vector<double>{0.0, 2.0});
    EXPECT_NEAR(out[0], static_cast<double>(recurrence(alpha, std::vector<double>(9, 1.0), 0.0)), 1e-15);
    EXPECT_NEAR(out[1], static_cast<double>(recurrence(alpha, std::vector<double>(9, 1.0), 2.0)), 1e-15);

    // Three previous values for the 2-row data must throw.
    std::vector<double> wrong(3);
    EXPECT_THROW(exp_smoothed_value_rows(kernel, alpha, data.view(), wrong), std::exception);
}

// A step reaches 65 % after n + 1 steps: (1 - alpha)^(n + 1) = 0.35.
TEST(ExpSmoothing, ResponseAlphaLeaves35PercentAfterNPlusOneSteps) {
    // The argument is n, and it may be fractional. For example, 1 - 0.042050 = 0.95795, and ln
    // 0.35 / ln 0.95795 ≈ 24.44 = 23.4375 + 1.
    EXPECT_NEAR(response_alpha(0.5859375), 0.484159, 1e-6);
    EXPECT_NEAR(response_alpha(23.4375), 0.042050, 1e-6);
    EXPECT_NEAR(std::pow(1.0 - response_alpha(240000.0), 240001.0), 0.35, 1e-9);
}

// Entry i holds i in its low byte, so each pixel shows which palette index was chosen.
TEST(ColorLookup, EndsMidpointsNaNAndOutOfRange) {
    std::vector<std::uint32_t> palette(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        std::uint32_t index;
    };
    // The index is floor(v × 255), clamped to 0..255: 0.5 gives 127.5 → 127 and 0.9999 gives
    // 254.97 → 254. NaN and anything below 0 pick index 0; infinity and 1e300 pick 255.
    const Case cases[] = {
        {0.0, 0}, {1.0, 255}, {0.5, 127}, {0.25, 63}, {0.75, 191},  {0.9999, 254}, {-0.5, 0},     {1.5, 255},
        {nan, 0}, {-nan, 0},  {inf, 255}, {-inf, 0},  {1e300, 255}, {-1e300, 0},   {4.9e-324, 0},
    };
    Array2D data(3, 5);
    for (std::size_t i = 0; i < 15; ++i)
        data(i / 5, i % 5) = cases[i].v;
    const PixelArray out = color_from_float_2D(palette, data.view());
    ASSERT_EQ(out.rows, 3u);
    ASSERT_EQ(out.cols, 5u);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(out.data[i], 0xFF000000u | cases[i].index) << "value " << cases[i].v;

    // Strided view input; an empty palette gives opaque black; no data gives no pixels.
    const Array2DView<double> every_other(data.data(), 3, 2, 5);
    std::vector<std::uint32_t> px(6);
    // This overload writes into `px`, which holds rows × cols entries.
    color_from_float_2D(palette, every_other, px);
    const std::uint32_t want[] = {0, 255, 254, 0, 255, 0};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(px[i], 0xFF000000u | want[i]) << i;
    EXPECT_EQ(color_from_float_2D({}, data.view()).data, std::vector<std::uint32_t>(15, 0xFF000000u));
    EXPECT_TRUE(color_from_float_2D(palette, Array2D(0, 0).view()).data.empty());
    // Two-entry palette: only exactly 1 selects the second entry.
    const std::vector<std::uint32_t> two{1u, 2u};
    // With 2 entries the index is floor(v × 1), so 0.99 picks entry 0.
    EXPECT_EQ(color_from_float_2D(two, Array2D(1, 1, 0.99).view()).data[0], 1u);
    EXPECT_EQ(color_from_float_2D(two, Array2D(1, 1, 1.0).view()).data[0], 2u);
}

// For k = 1..n, column k - 1 gets old + (new - old) × (p - orig + 1) with p = resampled + k ×
// ratio, and the last p is returned. For the first case p is 3.8, 4.4 and 5.0, so row 0 gets 0.6,
// 1.8 and 3.0, and 5.0 is returned.
TEST(LinearInterp, MatchesItsFormula) {
    const std::vector<double> oldc{1.0, -2.0, 0.0};
    const std::vector<double> newc{3.0, 2.0, 0.5};
    struct Case {
        double orig, resampled, ratio;
        int n;
    };
    for (const Case& c :
         {Case{5.0, 3.2, 0.6, 3}, Case{1.0, 0.0, 0.5, 2}, Case{2.0, 0.0, 2.0, 1}, Case{10.0, 9.0, 0.1, 10}}) {
        Array2D out(3, 12, -99.0);
        const double last = linear_interp_2D(out, newc, oldc, c.orig, c.resampled, c.ratio, c.n);
        EXPECT_DOUBLE_EQ(last, c.resampled + c.n * c.ratio);
        for (int k = 1; k <= c.n; ++k) {
            const long double p =
                static_cast<long double>(c.resampled) + k * static_cast<long double>(c.ratio);
            for (std::size_t r = 0; r < 3; ++r) {
                const long double want =
                    oldc[r] + (static_cast<long double>(newc[r]) - oldc[r]) * (p - c.orig + 1);
                EXPECT_NEAR(out(r, static_cast<std::size_t>(k - 1)), static_cast<double>(want), 1e-14);
            }
        }
        // Only the first n columns are written; column n keeps its -99 fill.
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_EQ(out(r, static_cast<std::size_t>(c.n)), -99.0);  // untouched
    }
    Array2D narrow(3, 1);
    // One column cannot hold n = 2 outputs, so this throws.
    EXPECT_THROW(linear_interp_2D(narrow, newc, oldc, 1.0, 0.0, 0.5, 2), std::exception);
}

}  // namespace
}  // namespace veltrane::extensions
