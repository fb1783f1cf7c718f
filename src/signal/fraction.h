/*
 * Holds exact rationals as a reduced 64-bit numerator over a positive denominator, and every
 * operation keeps that form. The two-argument constructor normalises with std::gcd, and each
 * binary operator computes its exact result in __int128 and passes it through reduce, which
 * divides out the common factor and throws if either part no longer fits. Because the form is
 * unique, the defaulted == can compare fields directly, while <=> compares 128-bit cross products.
 * No stored numerator is ever INT64_MIN, so negating one cannot overflow.
 */
#pragma once

#include <compare>
#include <cstdint>
#include <numeric>
#include <string>

#include "core/error.h"

namespace veltrane::signal {

// Exact rational number: a reduced fraction of 64-bit integers with a positive
// denominator, so equal values compare equal however they were built.
// Comparisons are exact for every representable value; arithmetic reduces
// before multiplying and throws veltrane::Error on overflow or a zero
// denominator rather than wrapping silently.
class Fraction {
public:
    constexpr Fraction() = default;
    constexpr Fraction(std::int64_t numerator) : Fraction(numerator, 1) {}  // NOLINT: implicit from integers
    constexpr Fraction(std::int64_t numerator, std::int64_t denominator) {
        // A zero denominator is rejected before the sign flip and gcd below, which would otherwise
        // divide by zero.
        if (denominator == 0)
            throw Error("Fraction with zero denominator");
        // INT64_MIN is refused because negating it, here or in the unary minus, has no 64-bit
        // result.
        if (numerator == INT64_MIN || denominator == INT64_MIN)
            throw Error("Fraction out of range");
        // Moving the sign to the numerator keeps the denominator positive: 3/-6 becomes -3/6, then
        // -1/2 after the gcd.
        if (denominator < 0) {
            numerator = -numerator;
            denominator = -denominator;
        }
        // std::gcd is non-negative, and for a zero numerator it equals the denominator, so 0/5
        // reduces to 0/1 like the default value.
        const std::int64_t g = std::gcd(numerator, denominator);
        m_num = numerator / g;
        m_den = denominator / g;
    }

    constexpr std::int64_t numerator() const { return m_num; }
    constexpr std::int64_t denominator() const { return m_den; }
    constexpr double to_double() const { return static_cast<double>(m_num) / static_cast<double>(m_den); }
    constexpr explicit operator double() const { return to_double(); }

    // Member-wise equality is exact only because both sides are reduced with positive
    // denominators.
    friend constexpr bool operator==(const Fraction&, const Fraction&) = default;
    friend constexpr std::strong_ordering operator<=>(const Fraction& x, const Fraction& y) {
        // Cross products in 128 bits cannot overflow.
        const __int128 l = static_cast<__int128>(x.m_num) * y.m_den;
        const __int128 r = static_cast<__int128>(y.m_num) * x.m_den;
        return l < r   ? std::strong_ordering::less
               : l > r ? std::strong_ordering::greater
                       : std::strong_ordering::equal;
    }

    // Dividing by the gcd of the denominators keeps the intermediates small: 1/6 + 1/4 uses g = 2,
    // giving (1*2 + 1*3)/(3*4) = 5/12. Each 128-bit product stays below 2^126, so the sum cannot
    // overflow before reduce checks it.
    friend constexpr Fraction operator+(const Fraction& x, const Fraction& y) {
        const std::int64_t g = std::gcd(x.m_den, y.m_den);
        const __int128 num =
            static_cast<__int128>(x.m_num) * (y.m_den / g) + static_cast<__int128>(y.m_num) * (x.m_den / g);
        return reduce(num, static_cast<__int128>(x.m_den / g) * y.m_den);
    }
    // No reduction is needed, since negating the numerator keeps the gcd and the positive
    // denominator.
    friend constexpr Fraction operator-(const Fraction& x) { return Fraction::raw(-x.m_num, x.m_den); }
    friend constexpr Fraction operator-(const Fraction& x, const Fraction& y) { return x + (-y); }
    friend constexpr Fraction operator*(const Fraction& x, const Fraction& y) {
        return reduce(static_cast<__int128>(x.m_num) * y.m_num, static_cast<__int128>(x.m_den) * y.m_den);
    }
    friend constexpr Fraction operator/(const Fraction& x, const Fraction& y) {
        if (y.m_num == 0)
            throw Error("Fraction division by zero");
        return reduce(static_cast<__int128>(x.m_num) * y.m_den, static_cast<__int128>(x.m_den) * y.m_num);
    }
    constexpr Fraction& operator+=(const Fraction& y) { return *this = *this + y; }
    constexpr Fraction& operator-=(const Fraction& y) { return *this = *this - y; }
    constexpr Fraction& operator*=(const Fraction& y) { return *this = *this * y; }
    constexpr Fraction& operator/=(const Fraction& y) { return *this = *this / y; }

    std::string to_string() const {
        return m_den == 1 ? std::to_string(m_num) : std::to_string(m_num) + "/" + std::to_string(m_den);
    }

private:
    // Builds a fraction without normalising, so callers must pass an already reduced pair.
    static constexpr Fraction raw(std::int64_t num, std::int64_t den) {
        Fraction f;
        f.m_num = num;
        f.m_den = den;
        return f;
    }
    // Only a is made non-negative, because every caller passes a positive b.
    static constexpr __int128 gcd128(__int128 a, __int128 b) {
        if (a < 0)
            a = -a;
        while (b != 0) {
            const __int128 t = a % b;
            a = b;
            b = t;
        }
        return a;
    }
    // Reduces an exact 128-bit result and checks that it fits.
    static constexpr Fraction reduce(__int128 num, __int128 den) {
        if (den < 0) {
            num = -num;
            den = -den;
        }
        const __int128 g = gcd128(num, den);
        if (g > 1) {
            num /= g;
            den /= g;
        }
        // Using -INT64_MAX rather than INT64_MIN as the lower bound keeps INT64_MIN out of every
        // stored numerator.
        if (num > INT64_MAX || num < -INT64_MAX || den > INT64_MAX)
            throw Error("Fraction arithmetic overflow");
        return raw(static_cast<std::int64_t>(num), static_cast<std::int64_t>(den));
    }

    std::int64_t m_num = 0;
    std::int64_t m_den = 1;
};

}  // namespace veltrane::signal
