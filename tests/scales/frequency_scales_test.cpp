/*
 * Tests the scale registry, each scale's warping and inverse against closed forms, the decimal
 * rounding helpers, numberPrecision, and the major and minor tick lists that ticks(a, b) returns
 * as a pair. expectNear compares the tick lists element by element, so their order matters as much
 * as their values.
 */
#include "scales/scalelist.h"
#include "scales/ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace vp = veltrane::scales;

namespace {

// A size mismatch returns from the helper before any element is compared. The tolerance scales
// with max(1, |expected|), so it is absolute below 1 and relative above: tol 1e-12 at 20000 allows
// 2e-8.
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tol,
                const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tol * std::max(1.0, std::fabs(expected[i])))
            << what << " [" << i << "]";
}

// Each value is from + step * i, found by multiplication rather than accumulation: steps(-1.0,
// 0.2, 11) gives -1.0, -0.8, ..., 1.0.
std::vector<double> steps(double from, double step, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(from + step * i);
    return out;
}

}  // namespace

TEST(FrequencyScales, AllInChooserOrderWithNames) {
    ASSERT_EQ(vp::ALL.size(), 5u);
    const char* names[] = {"Linear", "Logarithmic", "Mel", "ERB", "Octave"};
    const veltrane::scales::FrequencyScale* scales[] = {&vp::Linear, &vp::Logarithmic, &vp::Mel, &vp::Erb,
                                                        &vp::Octave};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(vp::ALL[i], scales[i]);
        EXPECT_EQ(vp::ALL[i]->name(), names[i]);
        EXPECT_EQ(&vp::scaleAt(i), scales[i]);
        EXPECT_EQ(vp::indexOf(*scales[i]), i);
    }
    // A damaged settings index falls back to the first scale.
    EXPECT_EQ(&vp::scaleAt(7), &vp::Linear);
    EXPECT_EQ(&vp::scaleAt(-1), &vp::Linear);
}

TEST(FrequencyScales, WarpingsAgainstClosedForms) {
    // At 700 Hz Mel gives 2595·log10 2 ≈ 781.17, and the next check pins the same number to two
    // decimals.
    EXPECT_NEAR(vp::Mel.transform(700.0), 2595.0 * std::log10(2.0L), 1e-9);
    EXPECT_NEAR(vp::Mel.transform(700.0), 781.17, 0.005);
    EXPECT_NEAR(vp::Mel.inverse(vp::Mel.transform(700.0)), 700.0, 1e-9);
    // ERB at 1000 Hz gives kA·log10(5.37) ≈ 15.57. The last check ties kA to 1000·ln
    // 10/(24.7·4.37) ≈ 21.33 within 1e-12.
    EXPECT_NEAR(vp::Erb.transform(1000.0), 21.332281130954016L * std::log10(5.37L), 1e-9);
    EXPECT_NEAR(vp::Erb.transform(1000.0), 15.57, 0.005);
    EXPECT_NEAR(vp::Erb.inverse(vp::Erb.transform(1000.0)), 1000.0, 1e-9);
    EXPECT_NEAR(1000.0 * std::log(10.0L) / (24.7L * 4.37L), vp::ErbScale::kA, 1e-12);

    // Logarithmic does not clip: 0 maps to minus infinity and negatives to NaN, unlike Octave
    // below.
    EXPECT_DOUBLE_EQ(vp::Logarithmic.transform(1000.0), 3.0);
    EXPECT_EQ(vp::Logarithmic.transform(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(vp::Logarithmic.transform(-1.0)));
    EXPECT_DOUBLE_EQ(vp::Octave.transform(440.0), std::log2(440.0));
    EXPECT_DOUBLE_EQ(vp::Octave.inverse(std::log2(440.0)), 440.0);
    // Octave clips at 1e-20, NaN included.
    EXPECT_DOUBLE_EQ(vp::Octave.transform(0.0), std::log2(1e-20));
    EXPECT_DOUBLE_EQ(vp::Octave.transform(std::nan("")), std::log2(1e-20));

    const std::vector<double> f{20.0, 700.0, 20000.0};
    // The span overloads map whole arrays. The round trip must hold to 1e-12 relative, which is
    // 2e-8 Hz at 20000 Hz.
    const auto mel = vp::Mel.transform(std::span<const double>(f));
    expectNear(vp::Mel.inverse(std::span<const double>(mel)), f, 1e-12, "mel round trip");
}

TEST(FrequencyScales, RoundingHelpers) {
    struct {
        double x;
        int p;
        double expected;
    } const rounds[] = {{1.5, 0, 1.0},    {3.5, 0, 2.0},       {7.5, 0, 5.0}, {9.0, 0, 5.0},
                        {0.333, -1, 0.2}, {3330.0, 3, 2000.0}, {0.0, 0, 1.0}, {-4.0, 0, 1.0}};
    // The cases pin the result to 1, 2 or 5 times 10^p: 1.5→1, 3.5→2, 7.5 and 9→5, 3330 at
    // p=3→2000, 0.333 at p=-1→0.2. Zero and negative inputs give 1.
    for (const auto& c : rounds)
        EXPECT_DOUBLE_EQ(vp::roundWithPrecision(c.x, c.p), c.expected) << c.x << " p=" << c.p;

    // These round to multiples of 10^p, with floor going toward minus infinity, so -1234.5 becomes
    // -1300. ceilWithinInterval rounds up to a multiple of its step: -0.93 with step 0.2 gives
    // -0.8, and 20 with step 2000 gives 2000.
    EXPECT_DOUBLE_EQ(vp::floorWithPrecision(1234.5, 2), 1200.0);
    EXPECT_DOUBLE_EQ(vp::floorWithPrecision(-1234.5, 2), -1300.0);
    EXPECT_DOUBLE_EQ(vp::ceilWithPrecision(1234.5, 2), 1300.0);
    EXPECT_DOUBLE_EQ(vp::ceilWithPrecision(0.123, -1), 0.2);
    EXPECT_DOUBLE_EQ(vp::ceilWithinInterval(20.0, 2000.0), 2000.0);
    EXPECT_DOUBLE_EQ(vp::ceilWithinInterval(-1.0, 0.2), -1.0);
    EXPECT_DOUBLE_EQ(vp::ceilWithinInterval(0.0, 5000.0), 0.0);
    EXPECT_NEAR(vp::ceilWithinInterval(-0.93, 0.2), -0.8, 1e-12);
}

TEST(FrequencyScales, NumberPrecisionIsExact) {
    struct {
        double x;
        int expected;
    } const cases[] = {
        {0.2, -1},
        {2000.0, 3},
        {999.99, 2},
        {1000.0, 3},
        {-1000.0, 3},
        {1.0, 0},
        {9.99, 0},
        {1e-20, -21},  // the double is slightly below 10^-20
        {1e23, 22},    // likewise below 10^23
        {1e22, 22},    // exact
        {0.1, -1},     // slightly above 10^-1
        {0.0, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::denorm_min(), -324},
        {std::numeric_limits<double>::max(), 308},
    };
    // Expected values are floor(log10|x|) of the exact double, with 0, infinity and NaN giving 0.
    // So 999.99 gives 2, and 1e-20, stored just below 10^-20, gives -21.
    for (const auto& c : cases)
        EXPECT_EQ(vp::numberPrecision(c.x), c.expected) << c.x;

    // The double nearest 10^k lies below 10^k exactly for these k (computed
    // with exact rational arithmetic); its neighbours lie on either side.
    const std::set<int> below{-29, -28, -24, -23, -21, -20, -19, -16, -14, -12, -11, -7, -6, 23, 24, 28, 29};
    for (int k = -30; k <= 30; ++k) {
        const double d = std::stod("1e" + std::to_string(k));
        EXPECT_EQ(vp::numberPrecision(d), below.count(k) ? k - 1 : k) << "1e" << k;
        EXPECT_EQ(vp::numberPrecision(std::nextafter(d, 0.0)), k - 1) << "below 1e" << k;
        EXPECT_EQ(vp::numberPrecision(std::nextafter(d, 1e300)), k) << "above 1e" << k;
    }
}

TEST(FrequencyScales, TickRules) {
    // The order is part of the expectation: tens from 20 to 90 come first, then each leading digit
    // 2 to 9 across the higher decades up to 20000.
    const std::vector<double> logMinors{20,   30,    40,   50,   60,   70,   80,  90,   200,
                                        2000, 20000, 300,  3000, 400,  4000, 500, 5000, 600,
                                        6000, 700,   7000, 800,  8000, 900,  9000};
    // The 24 powers of ten from 1e-20 to 1e3, which are the majors expected when the logarithmic
    // range starts at 0.
    std::vector<double> tinyDecades;
    for (int i = -20; i <= 3; ++i)
        tinyDecades.push_back(std::stod("1e" + std::to_string(i)));

    struct Case {
        const char* what;
        const veltrane::scales::FrequencyScale* scale;
        double a, b;
        std::vector<double> majors, minors;
        double tol;
    };
    // Reversed bounds give the same ticks. A zero-width range at 5 yields the single major 5, at
    // 5.5 nothing, and 20..90 gets neither majors nor minors. Mel and ERB reuse the decade ticks.
    // Octave majors double from 110, and minors sit at quarter-octave steps: 110·2^(1/4) ≈ 130.81,
    // and 110·2^(-1/4) ≈ 92.50 lies below the first major.
    const Case cases[] = {
        // The accumulated minor step overshoots 1.0 by a hair at the end.
        {"linear -1..1", &vp::Linear, -1, 1, steps(-1.0, 0.2, 11), steps(-1.0, 0.05, 40), 1e-9},
        {"linear reversed", &vp::Linear, 1, -1, steps(-1.0, 0.2, 11), steps(-1.0, 0.05, 40), 1e-9},
        {"linear 0..22000", &vp::Linear, 0, 22000, steps(0, 5000, 5), steps(0, 1000, 23), 1e-12},
        {"linear 20..20000", &vp::Linear, 20, 20000, steps(2000, 2000, 10), steps(500, 500, 40), 1e-12},
        {"linear 5..5", &vp::Linear, 5, 5, {5.0}, {}, 0},
        {"linear 5.5..5.5", &vp::Linear, 5.5, 5.5, {}, {}, 0},
        {"log 20..20000", &vp::Logarithmic, 20, 20000, {100, 1000, 10000}, logMinors, 1e-12},
        {"log 20..90", &vp::Logarithmic, 20, 90, {}, {}, 0},
        {"mel uses decades", &vp::Mel, 20000, 20, {100, 1000, 10000}, logMinors, 1e-12},
        {"erb uses decades", &vp::Erb, 20, 20000, {100, 1000, 10000}, logMinors, 1e-12},
        {"octave 80..1000",
         &vp::Octave,
         80,
         1000,
         {110, 220, 440, 880},
         {92.50, 130.81, 155.56, 185.00, 261.63, 311.13, 369.99, 523.25, 622.25, 739.99},
         1e-4},
        {"octave 450..800", &vp::Octave, 800, 450, {}, {523.25, 622.25, 739.99}, 1e-4},
    };
    for (const Case& c : cases) {
        const auto [majors, minors] = c.scale->ticks(c.a, c.b);
        expectNear(majors, c.majors, c.tol, std::string(c.what) + " majors");
        expectNear(minors, c.minors, c.tol, std::string(c.what) + " minors");
    }

    // Majors are computed by multiplication, so the last one is exact.
    EXPECT_EQ(vp::Linear.ticks(-1, 1).first.back(), -1.0 + 0.2 * 10);

    // With a lower bound of 0 the majors start at 1e-20. The minors must stay inside [1e-20, 1000]
    // and contain no duplicates.
    const auto [majors, minors] = vp::Logarithmic.ticks(0, 1000);
    EXPECT_EQ(majors, tinyDecades);
    ASSERT_FALSE(minors.empty());
    for (double m : minors)
        EXPECT_TRUE(m >= 1e-20 && m <= 1000.0) << m;
    EXPECT_EQ(std::set<double>(minors.begin(), minors.end()).size(), minors.size());
}

// For every scale, infinite, NaN and equal huge bounds must still return at most 10000 ticks of
// each kind.
TEST(FrequencyScales, TickRulesSurviveDegenerateInput) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto* scale : vp::ALL) {
        for (auto [a, b] : {std::pair{0.0, inf}, {-inf, inf}, {std::nan(""), 1.0}, {1e20, 1e20}}) {
            const auto ticks = scale->ticks(a, b);
            EXPECT_LE(ticks.first.size(), 10000u) << scale->name();
            EXPECT_LE(ticks.second.size(), 10000u) << scale->name();
        }
    }
}
