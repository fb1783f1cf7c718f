#include "signal/decibel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/error.h"

namespace veltrane::signal {

namespace {

// Two lanes at a time, as in audioproc: the division below is the cost, and
// the vector unit halves it.
using v2d = double __attribute__((vector_size(16)));
using v2u = std::uint64_t __attribute__((vector_size(16)));

constexpr double kDbPerNeper = 4.3429448190325182765;   // 10 / ln 10
constexpr double kDbPerOctave = 3.0102999566398119521;  // 10 log10 2
// Bit pattern of sqrt(1/2): the mantissa is folded into [sqrt(1/2), sqrt(2)).
constexpr std::uint64_t kFold = 0x3fe6a09e667f3bcdULL;
constexpr std::uint64_t kSign = 0x8000000000000000ULL;
constexpr std::uint64_t kExponentMask = 0xfff0000000000000ULL;
constexpr std::uint64_t kTwoTo52Bits = 0x4330000000000000ULL;
constexpr double kTwoTo52 = 4503599627370496.0;

template <class D, class U>
D bits_to(U u) {
    D d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// x = 2^k * z with z in [sqrt(1/2), sqrt(2)); ln z = 2 atanh(s) with
// s = (z - 1) / (z + 1), |s| < 0.172, summed to s^13 (error below 1e-11 dB).
// Only integer operations that SSE2 has: the exponent k is read as a double
// through the 2^52 trick instead of a 64-bit conversion.
template <class D, class U>
D db_of_positive_normal(D x) {
    U ix;
    std::memcpy(&ix, &x, sizeof ix);
    const U folded = ix - kFold;
    const D k = bits_to<D>(((folded ^ kSign) >> 52) | kTwoTo52Bits) - (kTwoTo52 + 2048.0);
    const D z = bits_to<D>(ix - (folded & kExponentMask));
    const D f = z - 1.0;
    const D s = f / (f + 2.0);
    const D s2 = s * s;
    D p = s2 * (1.0 / 13) + 1.0 / 11;
    p = p * s2 + 1.0 / 9;
    p = p * s2 + 1.0 / 7;
    p = p * s2 + 1.0 / 5;
    p = p * s2 + 1.0 / 3;
    p = p * s2 + 1.0;
    return k * kDbPerOctave + (2.0 * kDbPerNeper) * (s * p);
}

bool positive_normal(double x) {
    std::uint64_t ix;
    std::memcpy(&ix, &x, sizeof ix);
    // Exponent field 1 ... 2046 with the sign clear.
    return ix - 0x0010000000000000ULL < 0x7fe0000000000000ULL;
}

double db_scalar(double x) {
    return positive_normal(x) ? db_of_positive_normal<double, std::uint64_t>(x) : 10.0 * std::log10(x);
}

}  // namespace

void power_to_db(std::span<const double> power, double floor, std::span<double> out) {
    const std::size_t n = power.size();
    if (out.size() != n)
        throw Error("power_to_db: one output per value is required");
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const double a = power[i] + floor;
        const double b = power[i + 1] + floor;
        if (positive_normal(a) && positive_normal(b)) {
            const v2d db = db_of_positive_normal<v2d, v2u>(v2d{a, b});
            out[i] = db[0];
            out[i + 1] = db[1];
        } else {
            out[i] = db_scalar(a);
            out[i + 1] = db_scalar(b);
        }
    }
    for (; i < n; ++i)
        out[i] = db_scalar(power[i] + floor);
}

}  // namespace veltrane::signal
