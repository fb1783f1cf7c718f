#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "signal/decibel.h"

namespace veltrane::signal {
namespace {

long double reference_db(long double x) {
    return 10.0L * std::log10(x);
}

TEST(PowerToDb, MatchesTheLogarithmAcrossTheDoubleRange) {
    // Log-uniform over every normal exponent, plus the points where the
    // mantissa fold changes sides and exact powers of ten.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> exponent(-1020.0, 1020.0);
    std::vector<double> power;
    for (int i = 0; i < 20001; ++i)
        power.push_back(std::exp2(exponent(rng)));
    for (double x :
         {0.70710678118654746, 0.70710678118654757, 1.0, 1.4142135623730949, 1.4142135623730951, 0.5, 2.0,
          1e-30, 1e-12, 1.0, 10.0, std::numeric_limits<double>::min(), std::numeric_limits<double>::max()})
        power.push_back(x);

    std::vector<double> db(power.size());
    power_to_db(power, 0.0, db);
    for (std::size_t i = 0; i < power.size(); ++i)
        ASSERT_NEAR(db[i], static_cast<double>(reference_db(power[i])), 1e-9 + 1e-15 * std::abs(db[i]))
            << power[i];

    // Exact where the logarithm is.
    std::vector<double> exact{1.0, 1e-30, 0.5};
    power_to_db(exact, 0.0, exact);
    EXPECT_EQ(exact[0], 0.0);
    EXPECT_EQ(exact[1], -300.0);
    EXPECT_DOUBLE_EQ(exact[2], -3.0102999566398119521);
}

TEST(PowerToDb, AddsTheFloorAndHandlesEveryOtherValueAsLog10) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Odd count: the last value takes the single-lane path.
    std::vector<double> power{0.0, 0.25, -1e-31, 4e-320, inf, nan, 1e-300};
    std::vector<double> db(power.size());
    power_to_db(power, 1e-30, db);
    EXPECT_DOUBLE_EQ(db[0], -300.0);
    EXPECT_NEAR(db[1], -6.0205999132796239, 1e-12);
    EXPECT_NEAR(db[2], 10.0 * std::log10(9e-31), 1e-12);
    EXPECT_DOUBLE_EQ(db[3], -300.0);
    EXPECT_EQ(db[4], inf);
    EXPECT_TRUE(std::isnan(db[5]));
    EXPECT_DOUBLE_EQ(db[6], -300.0);

    // Without a floor: zero, negative and subnormal values as log10 has them.
    std::vector<double> raw{0.0, -1.0, 4e-320};
    std::vector<double> out(raw.size());
    power_to_db(raw, 0.0, out);
    EXPECT_EQ(out[0], -inf);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_DOUBLE_EQ(out[2], 10.0 * std::log10(4e-320));

    // In place.
    power_to_db(raw, 0.0, raw);
    EXPECT_EQ(raw[0], -inf);
}

}  // namespace
}  // namespace veltrane::signal
