/*
 * Tests `Fraction`, an int64 rational that stores its value reduced with a positive denominator.
 * Because values are stored reduced, equal values built in different ways compare equal. The tests
 * also cover exact ordering near the int64 limits, the arithmetic operators and conversions, and
 * the errors raised for a zero denominator, int64 min and overflowing results.
 */
#include "signal/fraction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/error.h"

namespace veltrane::signal {
namespace {

// Operands near `kMax` push intermediate products past the int64 range.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(Fraction, ReducesAndNormalisesTheSign) {
    struct Row {
        std::int64_t n, d, rn, rd;
    };
    // 48000/512 reduces by 128 to 375/4; zero normalises to 0/1; the sign always moves to the
    // numerator.
    for (auto [n, d, rn, rd] : {Row{48000, 512, 375, 4}, Row{1, -2, -1, 2}, Row{-3, -6, 1, 2},
                                Row{0, -5, 0, 1}, Row{7, 1, 7, 1}, Row{-kMax, kMax, -1, 1}}) {
        const Fraction f(n, d);
        EXPECT_EQ(f.numerator(), rn) << n << "/" << d;
        EXPECT_EQ(f.denominator(), rd) << n << "/" << d;
    }
    EXPECT_THROW(Fraction(1, 0), Error);
    // The one value whose negation does not fit is refused up front.
    EXPECT_THROW(Fraction(std::numeric_limits<std::int64_t>::min()), Error);
    // The one-argument constructor gives a whole number with denominator 1.
    EXPECT_EQ(Fraction(5).denominator(), 1);
}

TEST(Fraction, EqualValuesBuiltDifferentlyAreEqual) {
    EXPECT_EQ(Fraction(48000, 512), Fraction(375, 4));
    // 93 + 3/4 = 375/4 = 48000/512.
    EXPECT_EQ(Fraction(93) + Fraction(3, 4), Fraction(48000, 512));
    EXPECT_EQ(Fraction(48000) / Fraction(512), Fraction(375, 4));
    EXPECT_EQ(Fraction(2, -4), -Fraction(1, 2));
    EXPECT_EQ(Fraction(0, 3), Fraction(0));
    EXPECT_NE(Fraction(1, 3), Fraction(1, 2));
}

TEST(Fraction, ComparesExactly) {
    EXPECT_LT(Fraction(1, 3), Fraction(1, 2));
    EXPECT_LT(Fraction(-1, 2), Fraction(1, 3));
    EXPECT_GT(Fraction(-1, 3), Fraction(-1, 2));
    EXPECT_LE(Fraction(2, 4), Fraction(1, 2));
    // Values a double cannot tell apart still order correctly, without overflow.
    const Fraction a(kMax - 1, kMax), b(kMax - 2, kMax - 1);
    EXPECT_EQ(a.to_double(), b.to_double());
    EXPECT_GT(a, b);
    EXPECT_LT(a, Fraction(1));
    // Rates met by the spectrogram: 48000/512 blocks/s against pixels per second.
    EXPECT_GT(Fraction(48000, 512), Fraction(9374, 100));
    // 1875/20 reduces by 5 to 375/4.
    EXPECT_EQ(Fraction(48000, 512), Fraction(1875, 20));
    EXPECT_EQ(Fraction(48000, 512) <=> Fraction(3000, 32), std::strong_ordering::equal);
}

TEST(Fraction, Arithmetic) {
    EXPECT_EQ(Fraction(1, 3) + Fraction(1, 6), Fraction(1, 2));
    EXPECT_EQ(Fraction(1, 3) - Fraction(1, 2), Fraction(-1, 6));
    EXPECT_EQ(Fraction(48000, 512) * Fraction(512), Fraction(48000));
    // 3/4 * (-8/9) = -24/36 = -2/3, with the sign in the numerator.
    EXPECT_EQ(Fraction(3, 4) / Fraction(-9, 8), Fraction(-2, 3));
    Fraction f(1, 2);
    // Trace: 1/2 + 1/4 = 3/4, times 4 is 3, minus 1 is 2, divided by 4 is 1/2.
    f += Fraction(1, 4);
    f *= Fraction(4);
    f -= Fraction(1);
    f /= Fraction(4);
    EXPECT_EQ(f, Fraction(1, 2));
    EXPECT_DOUBLE_EQ(Fraction(375, 4).to_double(), 93.75);
    EXPECT_DOUBLE_EQ(static_cast<double>(Fraction(-1, 8)), -0.125);
    EXPECT_EQ(Fraction(375, 4).to_string(), "375/4");
    // Large intermediate products that reduce back into range are exact.
    EXPECT_EQ(Fraction(kMax, 3) * Fraction(3, kMax), Fraction(1));
    // kMax + 1 cannot be represented and throws, as does division by zero.
    EXPECT_THROW(Fraction(kMax) + Fraction(1), Error);
    EXPECT_THROW(Fraction(1) / Fraction(0), Error);
}

}  // namespace
}  // namespace veltrane::signal
