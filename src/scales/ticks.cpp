/*
 * Builds the tick positions of the scales and the decimal rounding those positions rest on. Linear
 * ticks take an interval of 1, 2 or 5 times a power of ten from a sixth of the span and step it
 * from the first multiple at or above the low bound. Decade ticks sit on powers of ten, and octave
 * ticks on 440 times powers of two. The leading digit and exponent of a value come from its
 * printed decimal form, not from log10.
 */
#include "scales/ticks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace veltrane::scales {

namespace {

// Guards the accumulating loops against ranges so far from zero that a step
// no longer changes the value.
constexpr std::size_t kMaxTicks = 10000;

// The first significant digit, from 1 to 9, and the power of ten it stands at.
struct LeadingDecimal {
    int digit = 0;
    int exponent = 0;
};

// Leading digit and decimal exponent of the exact decimal expansion of |x|
// (finite, non-zero). Twenty-one significant digits decide both unless the
// rounding carried into the next power of ten; then the full expansion (a
// double has at most 767 significant digits) decides.
LeadingDecimal leadingDecimal(double x) {
    char buf[1024];
    x = std::fabs(x);
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 20);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    // Exact powers of ten also take this path: 1000 prints as 1.00000000000000000000e+03, and the
    // long form still gives digit 1 and exponent 3.
    if (text.starts_with("1.00000000000000000000e")) {
        res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 780);
        text = std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
    }
    LeadingDecimal out;
    out.digit = text[0] - '0';
    const auto e = text.find('e');
    std::string_view exp = text.substr(e + 1);
    // std::from_chars does not accept a leading plus sign, so it is removed before parsing.
    if (!exp.empty() && exp[0] == '+')
        exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), out.exponent);
    return out;
}

int leadingDigit(double x) {
    if (x == 0.0 || !std::isfinite(x))
        return 0;
    return leadingDecimal(x).digit;
}

double pow10(int p) {
    return std::pow(10.0, p);
}

}  // namespace

// ---------------------------------------------------------------- rounding

int numberPrecision(double x) {
    // 0.035 gives -2 and 250 gives 2.
    if (x == 0.0 || !std::isfinite(x))
        return 0;
    return leadingDecimal(x).exponent;
}

double floorWithPrecision(double x, int p) {
    // floorWithPrecision(1234, 2) computes floor(12.34) * 100, which is 1200.
    return std::floor(x * pow10(-p)) * pow10(p);
}

double ceilWithPrecision(double x, int p) {
    return std::ceil(x * pow10(-p)) * pow10(p);
}

double roundWithPrecision(double x, int p) {
    const double unit = pow10(p);
    double best = unit;
    // The test is strictly less than, so a tie keeps the candidate tried earlier. Any x maps to
    // one of three values: x = 8 * 10^p gives 5 * 10^p.
    for (double candidate : {2.0 * unit, 5.0 * unit}) {
        if (std::fabs(x - candidate) < std::fabs(x - best))
            best = candidate;
    }
    return best;
}

double ceilWithinInterval(double x, double interval) {
    // x = 1234 with interval 200: the precision of 200 is 2, so the start is
    // floorWithPrecision(1234, 3) = 1000, and the steps give 1200 and then 1400.
    double value = floorWithPrecision(x, numberPrecision(interval) + 1);
    for (std::size_t i = 0; value < x && i < kMaxTicks; ++i) {
        const double next = value + interval;
        // Far from zero the addition can stop changing the value, and the loop would then spin
        // until kMaxTicks.
        if (next == value)
            break;
        value = next;
    }
    return value;
}

// ---------------------------------------------------------------- tick rules

Ticks linearTicks(double a, double b) {
    Ticks out;
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return out;

    // a = 0, b = 1000: base is 166.67 and rounds to an interval of 200, first is 0 and n is 5,
    // which gives majors 0, 200, ..., 1000. The interval's leading digit is 2, so the minor step
    // is 50.
    const double base = (hi - lo) / 6.0;
    const double interval = roundWithPrecision(base, numberPrecision(base));
    if (interval == 0.0 || !std::isfinite(interval))
        return out;

    const double first = ceilWithinInterval(lo, interval);
    const double n = std::floor((hi - first) / interval);
    auto& majors = out.first;
    if (n >= 0.0) {
        const auto count = static_cast<std::size_t>(std::min(n, double(kMaxTicks)));
        majors.reserve(count + 1);
        for (std::size_t i = 0; i <= count; ++i)
            majors.push_back(first + interval * double(i));
    }
    // With fewer than two majors, the result keeps those majors and has no minors.
    if (majors.size() < 2)
        return out;

    const int divisions = leadingDigit(interval) == 2 ? 4 : 5;
    const double step = std::fabs(interval / divisions);
    double v = majors.front();
    // Walks back until one step below lo, and then comes forward one step. The minors therefore
    // start at the lowest value at or above lo that lies on the step grid through the first major,
    // and they include the major positions.
    for (std::size_t i = 0; v >= lo && i < kMaxTicks; ++i)
        v -= step;
    v += step;
    auto& minors = out.second;
    while (v <= hi && minors.size() < kMaxTicks) {
        minors.push_back(v);
        const double next = v + step;
        if (next == v)
            break;
        v = next;
    }
    return out;
}

Ticks decadeTicks(double a, double b) {
    Ticks out;
    double lo = std::min(a, b);
    double hi = std::max(a, b);
    // A non-positive low bound is clamped to 1e-20, and hi is raised to at least the same value,
    // so log10 stays finite.
    if (lo <= 0.0) {
        lo = 1e-20;
        hi = std::max(hi, 1e-20);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return out;

    // log10 can land a hair off an exact power of ten; settle the bounds on
    // the powers themselves.
    int first = static_cast<int>(std::ceil(std::log10(lo)));
    while (pow10(first) < lo)
        ++first;
    while (pow10(first - 1) >= lo)
        --first;
    int last = static_cast<int>(std::floor(std::log10(hi)));
    while (pow10(last) > hi)
        --last;
    while (pow10(last + 1) <= hi)
        ++last;

    auto& majors = out.first;
    // a = 20, b = 20000 gives majors 100, 1000 and 10000.
    for (int i = first; i <= last; ++i)
        majors.push_back(pow10(i));
    if (majors.size() < 2)
        return out;

    auto& minors = out.second;
    minors.reserve(8 * (majors.size() + 1));
    // These are the minors below the first major, at k tenths of it: 20 to 90 in the example
    // above.
    for (int k = 2; k <= 9; ++k) {
        const double v = k * majors.front() / 10.0;
        if (lo <= v && v <= hi)
            minors.push_back(v);
    }
    // The list is ordered by multiplier first and by decade second, not by value. In the example
    // it runs 200, 2000, 20000, 300, 3000, and so on.
    for (int k = 2; k <= 9; ++k) {
        for (double m : majors) {
            const double v = k * m;
            if (v <= hi)
                minors.push_back(v);
        }
    }
    return out;
}

Ticks octaveTicks(double a, double b) {
    Ticks out;
    double lo = std::min(a, b);
    double hi = std::max(a, b);
    lo = std::max(1e-20, lo);
    hi = std::max(1e-20, hi);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return out;

    // The loops that follow correct for log2 rounding, so that kmin is the smallest k with 440 *
    // 2^k at or above lo, and kmax the largest with that value at or below hi.
    int kmin = static_cast<int>(std::ceil(std::log2(lo / 440.0)));
    while (std::ldexp(440.0, kmin) < lo)
        ++kmin;
    while (std::ldexp(440.0, kmin - 1) >= lo)
        --kmin;
    int kmax = static_cast<int>(std::floor(std::log2(hi / 440.0)));
    while (std::ldexp(440.0, kmax) > hi)
        --kmax;
    while (std::ldexp(440.0, kmax + 1) <= hi)
        ++kmax;

    // a = 300, b = 1000 gives majors 440 and 880.
    for (int k = kmin; k <= kmax; ++k)
        out.first.push_back(std::ldexp(440.0, k));

    static const double steps[] = {std::pow(2.0, 0.25), std::pow(2.0, 0.5), std::pow(2.0, 0.75)};
    // Starting one octave below kmin fills the gap below the first major. The example gets minors
    // of about 311.1, 370.0, 523.3, 622.3 and 740.0. Unlike decadeTicks, minors can still appear
    // with fewer than two majors.
    for (int k = kmin - 1; k <= kmax; ++k) {
        for (double t : steps) {
            const double v = std::ldexp(440.0, k) * t;
            if (lo <= v && v <= hi)
                out.second.push_back(v);
        }
    }
    return out;
}

}  // namespace veltrane::scales
