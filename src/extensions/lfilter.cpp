#include "extensions/lfilter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/error.h"

// The banded kernel has an AVX2 build chosen at run time where the toolchain
// allows it. No fused multiply-add in either build, so results do not depend on
// the machine.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELTRANE_HAVE_AVX2_BUILD 1
#endif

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
    for (int i = 0; i < N - 1; ++i)
        zf[i] = s[i];
}

// Any order of at least 2 coefficients, state of order - 1 values updated in place.
template <bool Fir>
void tdf2_generic(const double* b, const double* a, std::size_t order, const double* x, double* y,
                  std::size_t n, double* z) {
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

// Several fourth-order filters side by side: G groups of L lanes, one filter
// per lane. Independent groups in one loop hide the latency of the recursion.
template <int L>
struct Lanes {
    typedef double type __attribute__((vector_size(L * sizeof(double))));
};

// Fills a vector from L lane values. Built in memory and copied whole: lane
// stores into an array of vectors read, to GCC 12 at -O3, as reads of
// uninitialised lanes. (An out-parameter, not a return value: vectors
// returned by value change the ABI between the portable and AVX2 builds.)
template <class V, class F>
[[gnu::always_inline]] inline void set_lanes(V& out, F lane) {
    constexpr int L = sizeof(V) / sizeof(double);
    double v[L];
    for (int l = 0; l < L; ++l)
        v[l] = lane(l);
    std::memcpy(&out, v, sizeof out);
}

template <int L, int G>
[[gnu::always_inline]] inline void bank5_group(const Coefficients5* b, const Coefficients5* a,
                                               const double* x, std::size_t n, double* const* z,
                                               double* const* y) {
    using V = typename Lanes<L>::type;
    V b0[G], b1[G], b2[G], b3[G], b4[G], a1[G], a2[G], a3[G], a4[G], s0[G], s1[G], s2[G], s3[G];
    V* const coefs[] = {b0, b1, b2, b3, b4};
    V* const feedback[] = {nullptr, a1, a2, a3, a4};
    V* const states[] = {s0, s1, s2, s3};
    double* out[G * L];
    for (int g = 0; g < G; ++g) {
        const int f = g * L;
        for (std::size_t i = 0; i < 5; ++i)
            set_lanes(coefs[i][g], [&](int l) { return b[f + l][i]; });
        for (std::size_t i = 1; i < 5; ++i)
            set_lanes(feedback[i][g], [&](int l) { return a[f + l][i]; });
        for (int i = 0; i < 4; ++i)
            set_lanes(states[i][g], [&](int l) { return z[f + l][i]; });
        for (int l = 0; l < L; ++l)
            out[g * L + l] = y[g * L + l];
    }
    for (std::size_t k = 0; k < n; ++k) {
        V xk;
        for (int l = 0; l < L; ++l)
            xk[l] = x[k];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const V yk = b0[g] * xk + s0[g];
            s0[g] = b1[g] * xk + s1[g] - a1[g] * yk;
            s1[g] = b2[g] * xk + s2[g] - a2[g] * yk;
            s2[g] = b3[g] * xk + s3[g] - a3[g] * yk;
            s3[g] = b4[g] * xk - a4[g] * yk;
            for (int l = 0; l < L; ++l)
                out[g * L + l][k] = yk[l];
        }
    }
    for (int g = 0; g < G; ++g) {
        for (int l = 0; l < L; ++l) {
            const int f = g * L + l;
            z[f][0] = s0[g][l];
            z[f][1] = s1[g][l];
            z[f][2] = s2[g][l];
            z[f][3] = s3[g][l];
        }
    }
}

// Filters in groups of W = G * L, then the rest two or one at a time.
template <int L, int G>
[[gnu::always_inline]] inline void bank5_body(const Coefficients5* b, const Coefficients5* a,
                                              std::size_t count, const double* x, std::size_t n,
                                              double* const* z, double* const* y) {
    constexpr std::size_t W = static_cast<std::size_t>(L * G);
    std::size_t i = 0;
    for (; i + W <= count; i += W)
        bank5_group<L, G>(b + i, a + i, x, n, z + i, y + i);
    if constexpr (W > 4) {
        if (i + 4 <= count) {
            bank5_group<L, 4 / L>(b + i, a + i, x, n, z + i, y + i);
            i += 4;
        }
    }
    if (i + 2 <= count) {
        bank5_group<2, 1>(b + i, a + i, x, n, z + i, y + i);
        i += 2;
    }
    if (i < count)
        tdf2_fixed<5>(b[i].data(), a[i].data(), x, y[i], n, z[i], z[i]);
}

void bank5_portable(const Coefficients5* b, const Coefficients5* a, std::size_t count, const double* x,
                    std::size_t n, double* const* z, double* const* y) {
    bank5_body<2, 2>(b, a, count, x, n, z, y);
}

#ifdef VELTRANE_HAVE_AVX2_BUILD
__attribute__((target("avx2"))) void bank5_avx2(const Coefficients5* b, const Coefficients5* a,
                                                std::size_t count, const double* x, std::size_t n,
                                                double* const* z, double* const* y) {
    bank5_body<4, 2>(b, a, count, x, n, z, y);
}
#endif

void bank5(const Coefficients5* b, const Coefficients5* a, std::size_t count, const double* x, std::size_t n,
           double* const* z, double* const* y) {
#ifdef VELTRANE_HAVE_AVX2_BUILD
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return bank5_avx2(b, a, count, x, n, z, y);
#endif
    bank5_portable(b, a, count, x, n, z, y);
}

}  // namespace

void lfilter_float64_1D(std::span<const double> b, std::span<const double> a, std::span<const double> x,
                        std::span<const double> zi, std::span<double> y, std::span<double> zf) {
    if (b.empty() || a.empty())
        throw Error("lfilter: empty coefficient list");
    if (a[0] == 0.0)
        throw Error("lfilter: a[0] must not be zero");
    const std::size_t order = std::max(a.size(), b.size());
    if (zi.size() != order - 1)
        size_error("zi", zi.size(), order - 1);
    if (zf.size() != order - 1)
        size_error("zf", zf.size(), order - 1);
    if (y.size() != x.size())
        size_error("y", y.size(), x.size());
    const std::size_t n = x.size();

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

    if (zf.data() != zi.data())
        std::copy(zi.begin(), zi.end(), zf.begin());
    if (order == 1) {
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

void lfilter_float64_1D_bank5(std::span<const Coefficients5> b, std::span<const Coefficients5> a,
                              std::span<const double> x, std::span<double* const> states,
                              std::span<double* const> outputs) {
    const std::size_t count = b.size();
    if (a.size() != count)
        size_error("a", a.size(), count);
    if (states.size() != count)
        size_error("states", states.size(), count);
    if (outputs.size() != count)
        size_error("outputs", outputs.size(), count);
    for (const auto& ai : a)
        if (ai[0] != 1.0)
            throw Error("lfilter: a[0] must be 1 in a filter bank");
    bank5(b.data(), a.data(), count, x.data(), x.size(), states.data(), outputs.data());
}

}  // namespace veltrane::extensions
