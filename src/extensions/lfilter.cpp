/*
 * Runs an IIR filter over one block in transposed direct form II and carries the state between
 * calls. lfilter_float64_1D checks the sizes and a[0]. With a[0] equal to 1 and lists of equal
 * length, orders 5 and 13 go to fixed-size kernels that keep the state in local arrays. Otherwise
 * the coefficients are padded and normalised into stack buffers (heap buffers above 64) and the
 * generic kernel runs, in its FIR variant when every a after the first is zero.
 */
#include "extensions/lfilter.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/error.h"

namespace veltrane::extensions {

namespace {

constexpr std::size_t kMaxInline = 64;

// Fixed-order transposed direct form II with the state in registers.
template <int N>
void tdf2_fixed(const double* b, const double* a, const double* x, double* y, std::size_t n, const double* zi,
                double* zf) {
    double s[N];
    for (int i = 0; i < N - 1; ++i)
        s[i] = zi[i];
    // The last slot is only read, as s[i + 1] when i = N - 2, and never written, so it stays zero
    // and the chain ends with the b and a terms alone.
    s[N - 1] = 0.0;
    double bb[N], aa[N];
    for (int i = 0; i < N; ++i) {
        bb[i] = b[i];
        aa[i] = a[i];
    }
    for (std::size_t k = 0; k < n; ++k) {
        const double xk = x[k];
        const double yk = bb[0] * xk + s[0];
#pragma GCC unroll 16
        for (int i = 0; i < N - 1; ++i)
            s[i] = bb[i + 1] * xk + s[i + 1] - aa[i + 1] * yk;
        y[k] = yk;
    }
    // zf is written only at the end, from the local copy, so zf may alias zi.
    for (int i = 0; i < N - 1; ++i)
        zf[i] = s[i];
}

// Any order of at least 2 coefficients, state of order - 1 values updated in place.
template <bool Fir>
void tdf2_generic(const double* b, const double* a, std::size_t order, const double* x, double* y,
                  std::size_t n, double* z) {
    // order is at least 2 here because order 1 returns earlier, so last cannot wrap around.
    const std::size_t last = order - 2;  // index of the last state
    for (std::size_t k = 0; k < n; ++k) {
        const double xk = x[k];
        const double yk = b[0] * xk + z[0];
        if constexpr (Fir) {
            for (std::size_t i = 0; i < last; ++i)
                z[i] = b[i + 1] * xk + z[i + 1];
            z[last] = b[last + 1] * xk;
        } else {
            for (std::size_t i = 0; i < last; ++i)
                z[i] = b[i + 1] * xk + z[i + 1] - a[i + 1] * yk;
            z[last] = b[last + 1] * xk - a[last + 1] * yk;
        }
        y[k] = yk;
    }
}

[[noreturn]] void size_error(const char* what, std::size_t got, std::size_t want) {
    throw Error("lfilter: " + std::string(what) + " has " + std::to_string(got) + " values, expected " +
                std::to_string(want));
}

}  // namespace

void lfilter_float64_1D(std::span<const double> b, std::span<const double> a, std::span<const double> x,
                        std::span<const double> zi, std::span<double> y, std::span<double> zf) {
    if (b.empty() || a.empty())
        throw Error("lfilter: empty coefficient list");
    if (a[0] == 0.0)
        throw Error("lfilter: a[0] must not be zero");
    const std::size_t order = std::max(a.size(), b.size());
    // Example: b with 3 values and a with 2 gives order 3, so zi and zf need 2 values each.
    if (zi.size() != order - 1)
        size_error("zi", zi.size(), order - 1);
    if (zf.size() != order - 1)
        size_error("zf", zf.size(), order - 1);
    if (y.size() != x.size())
        size_error("y", y.size(), x.size());
    const std::size_t n = x.size();

    // The fixed kernels read b and a directly, so they need a[0] of 1 and lists of equal length,
    // where no padding or normalising is required.
    if (a[0] == 1.0 && a.size() == b.size()) {
        if (order == 5)
            return tdf2_fixed<5>(b.data(), a.data(), x.data(), y.data(), n, zi.data(), zf.data());
        if (order == 13)
            return tdf2_fixed<13>(b.data(), a.data(), x.data(), y.data(), n, zi.data(), zf.data());
    }

    // Pad both lists to the same length, normalised by a[0].
    double bsmall[kMaxInline], asmall[kMaxInline];
    std::vector<double> bbig, abig;
    double* bb = bsmall;
    double* aa = asmall;
    if (order > kMaxInline) {
        bbig.resize(order);
        abig.resize(order);
        bb = bbig.data();
        aa = abig.data();
    }
    const double inv = 1.0 / a[0];
    bool fir = true;
    for (std::size_t i = 0; i < order; ++i) {
        bb[i] = i < b.size() ? b[i] * inv : 0.0;
        aa[i] = i < a.size() ? a[i] * inv : 0.0;
        if (i > 0 && aa[i] != 0.0)
            fir = false;
    }
    aa[0] = 1.0;

    // The generic kernels update the state in place, so zi is first copied into zf; the copy is
    // skipped when both are the same memory.
    if (zf.data() != zi.data())
        std::copy(zi.begin(), zi.end(), zf.begin());
    if (order == 1) {
        // With order 1 there is no state, and the filter is a pure gain of b[0] / a[0].
        for (std::size_t k = 0; k < n; ++k)
            y[k] = bb[0] * x[k];
        return;
    }
    if (fir)
        tdf2_generic<true>(bb, aa, order, x.data(), y.data(), n, zf.data());
    else
        tdf2_generic<false>(bb, aa, order, x.data(), y.data(), n, zf.data());
}

LfilterResult lfilter_float64_1D(std::span<const double> b, std::span<const double> a,
                                 std::span<const double> x, std::span<const double> zi) {
    LfilterResult r{std::vector<double>(x.size()), std::vector<double>(zi.size())};
    lfilter_float64_1D(b, a, x, zi, r.y, r.zf);
    return r;
}

}  // namespace veltrane::extensions
