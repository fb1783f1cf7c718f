/*
 * Second-order-section filtering and a decimating octave filter bank built on it. The core kernel
 * runs several cascades side by side, one per SIMD lane, over the same input. Templates fix the
 * lane width, group count and section count; bank_body splits any cascade count among them, and
 * bank picks an AVX2 or portable build at run time. The octave bank filters each octave's bands on
 * the current signal and then halves that signal for the next octave down.
 */
#include "signal/filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "core/error.h"

// The band kernel has an AVX2 build chosen at run time where the toolchain
// allows it. No fused multiply-add in either build, so results do not depend
// on the machine.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELTRANE_HAVE_AVX2_BUILD 1
#endif

namespace veltrane::signal {

namespace {

// Each section count from 1 to 8 gets its own template instance of the kernel; sosfilt_inplace
// handles longer cascades with a scalar loop.
constexpr int kMaxSections = 8;

std::size_t bands_per_octave(const BandFilterSet& bands) {
    return bands.size() / NOCTAVE;
}

void check_set(const BandFilterSet& bands) {
    // A well-formed set has 1 to 8 sections per band, a nonzero band count divisible by NOCTAVE,
    // and exactly bands * sections coefficient sections.
    if (bands.sections < 1 || bands.sections > kMaxSections || bands.size() == 0 ||
        bands.size() % NOCTAVE != 0 ||
        bands.coefficients.size() != bands.size() * static_cast<std::size_t>(bands.sections))
        throw Error("Octave filter bank: malformed band set");
}

void check_states(const FilterStates& zs, const BandFilterSet& bands, std::size_t halving_len) {
    const std::size_t nbands = bands.size();
    // One state per band plus one per halving, since NOCTAVE octaves need NOCTAVE - 1 halvings
    // between them.
    const std::size_t want = nbands + NOCTAVE - 1;
    if (zs.size() != want)
        throw Error("Octave filter bank: " + std::to_string(zs.size()) + " states, expected " +
                    std::to_string(want));
    for (std::size_t m = 0; m < want; ++m) {
        // Band states hold two values per band section; the halving states follow all bands and
        // hold halving_len values each.
        const std::size_t len = m < nbands ? 2 * static_cast<std::size_t>(bands.sections) : halving_len;
        if (zs[m].size() != len)
            throw Error("Octave filter bank: state " + std::to_string(m) + " has " +
                        std::to_string(zs[m].size()) + " values, expected " + std::to_string(len));
    }
}

// Filters buf and moves positions 0, 2, 4, ... to its front; their count.
std::size_t halve_inplace(std::span<const Section> sos, std::span<double> buf, std::span<double> z) {
    sosfilt_inplace(sos, buf, z);
    const std::size_t kept = (buf.size() + 1) / 2;
    for (std::size_t i = 1; i < kept; ++i)
        buf[i] = buf[2 * i];
    return kept;
}

// L lanes, one cascade per lane; G independent groups in one loop hide the
// latency of the recursion.
template <int L>
struct Lanes {
    typedef double type __attribute__((vector_size(L * sizeof(double))));
};

// Lane values are built in memory and copied whole: lane stores into arrays
// of vectors read, to GCC 12 at -O3, as reads of uninitialised lanes. (An
// out-parameter: vectors returned by value change the ABI between builds.)
template <class V, class F>
[[gnu::always_inline]] inline void set_lanes(V& out, F lane) {
    constexpr int L = sizeof(V) / sizeof(double);
    double v[L];
    for (int l = 0; l < L; ++l)
        v[l] = lane(l);
    std::memcpy(&out, v, sizeof out);
}

template <int L, int G, int S>
[[gnu::always_inline]] inline void cascade_group(const Section* c, const double* x, std::size_t n,
                                                 double* const* z, double* const* y) {
    using V = typename Lanes<L>::type;
    // Coefficients and states stay in vectors for the whole block: [g][s] is section s of the L
    // cascades in group g.
    V b0[G][S], b1[G][S], b2[G][S], a1[G][S], a2[G][S], s1[G][S], s2[G][S];
    for (int g = 0; g < G; ++g) {
        for (int s = 0; s < S; ++s) {
            // Cascade g * L + l has its S sections contiguous from c[(g * L + l) * S]. Element 3
            // of a section is never read, so the recursion takes a0 as 1.
            const auto at = [&](int l) -> const Section& { return c[(g * L + l) * S + s]; };
            set_lanes(b0[g][s], [&](int l) { return at(l)[0]; });
            set_lanes(b1[g][s], [&](int l) { return at(l)[1]; });
            set_lanes(b2[g][s], [&](int l) { return at(l)[2]; });
            set_lanes(a1[g][s], [&](int l) { return at(l)[4]; });
            set_lanes(a2[g][s], [&](int l) { return at(l)[5]; });
            // State layout per cascade: values 2s and 2s + 1 are the two delays of section s.
            set_lanes(s1[g][s], [&](int l) { return z[g * L + l][2 * s]; });
            set_lanes(s2[g][s], [&](int l) { return z[g * L + l][2 * s + 1]; });
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        V xk;
        set_lanes(xk, [&](int) { return x[k]; });
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            // Transposed direct form II: out = b0 v + s1, the two delays are updated from v and
            // out, and out feeds the next section.
            V v = xk;
#pragma GCC unroll 8
            for (int s = 0; s < S; ++s) {
                const V out = b0[g][s] * v + s1[g][s];
                s1[g][s] = b1[g][s] * v - a1[g][s] * out + s2[g][s];
                s2[g][s] = b2[g][s] * v - a2[g][s] * out;
                v = out;
            }
            // Only the last section's output is stored. The sample was read into xk before this
            // write, which lets sosfilt_inplace pass x itself as the output.
            for (int l = 0; l < L; ++l)
                y[g * L + l][k] = v[l];
        }
    }
    for (int g = 0; g < G; ++g) {
        for (int s = 0; s < S; ++s) {
            for (int l = 0; l < L; ++l) {
                z[g * L + l][2 * s] = s1[g][s][l];
                z[g * L + l][2 * s + 1] = s2[g][s][l];
            }
        }
    }
}

// Cascades in groups of W = L * G, then four, two or one at a time.
template <int L, int G, int S>
[[gnu::always_inline]] inline void bank_body(const Section* c, std::size_t count, const double* x,
                                             std::size_t n, double* const* z, double* const* y) {
    // With the AVX2 build (L = 4, G = 2, W = 8), 13 cascades run as a group of 8, then 4, then 1.
    // The portable build (W = 4) runs 7 cascades as 4, 2 and 1.
    constexpr std::size_t W = static_cast<std::size_t>(L * G);
    std::size_t i = 0;
    for (; i + W <= count; i += W)
        cascade_group<L, G, S>(c + i * S, x, n, z + i, y + i);
    if constexpr (W > 4 && L <= 4) {
        if (i + 4 <= count) {
            cascade_group<L, 4 / L, S>(c + i * S, x, n, z + i, y + i);
            i += 4;
        }
    }
    if (i + 2 <= count) {
        cascade_group<2, 1, S>(c + i * S, x, n, z + i, y + i);
        i += 2;
    }
    if (i < count)
        cascade_group<1, 1, S>(c + i * S, x, n, z + i, y + i);
}

template <int S>
void bank_portable(const Section* c, std::size_t count, const double* x, std::size_t n, double* const* z,
                   double* const* y) {
    bank_body<2, 2, S>(c, count, x, n, z, y);
}

#ifdef VELTRANE_HAVE_AVX2_BUILD
template <int S>
__attribute__((target("avx2"))) void bank_avx2(const Section* c, std::size_t count, const double* x,
                                               std::size_t n, double* const* z, double* const* y) {
    bank_body<4, 2, S>(c, count, x, n, z, y);
}
#endif

template <int S>
void bank(const Section* c, std::size_t count, const double* x, std::size_t n, double* const* z,
          double* const* y) {
#ifdef VELTRANE_HAVE_AVX2_BUILD
    // Checked on the first call of each instantiation and kept in a function-local static.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return bank_avx2<S>(c, count, x, n, z, y);
#endif
    bank_portable<S>(c, count, x, n, z, y);
}

// Maps a run-time section count to the template argument: the fold tries S + 1 for S = 0 ... 7 and
// calls the one that matches. A count outside 1 to 8 calls nothing, so callers check the range
// first.
template <int... S>
void bank_sections(int sections, const Section* c, std::size_t count, const double* x, std::size_t n,
                   double* const* z, double* const* y, std::integer_sequence<int, S...>) {
    ((sections == S + 1 ? bank<S + 1>(c, count, x, n, z, y) : void()), ...);
}

}  // namespace

OctaveFrequencies octave_frequencies(int total_bands_count, int bands_per_octave) {
    if (total_bands_count < 0 || bands_per_octave <= 0)
        throw Error("octave_frequencies: invalid band counts");
    // With G = 10^0.3, one band spans 0.3 / bpo decades, so half is half a band. For example, bpo
    // = 1 gives half = 0.15.
    const double half = 0.3 / (2.0 * bands_per_octave);  // log10 of half a band
    OctaveFrequencies r;
    r.fi.reserve(total_bands_count);
    r.f_low.reserve(total_bands_count);
    r.f_high.reserve(total_bands_count);
    for (int i = 0; i < total_bands_count; ++i) {
        // Exponents are centred on zero. For n = 3 and bpo = 1, the bands sit near 501, 1000 and
        // 1995 Hz, and the middle one has edges near 708 and 1413 Hz.
        const double e = (2 * i - total_bands_count + 1) * half;
        r.fi.push_back(1000.0 * std::pow(10.0, e));
        r.f_low.push_back(1000.0 * std::pow(10.0, e - half));
        r.f_high.push_back(1000.0 * std::pow(10.0, e + half));
    }
    return r;
}

void sosfilt_inplace(std::span<const Section> sos, std::span<double> x, std::span<double> z) {
    if (z.size() != 2 * sos.size())
        throw Error("sosfilt: " + std::to_string(z.size()) + " state values for " +
                    std::to_string(sos.size()) + " sections");
    if (sos.empty())
        return;
    // All sections within one pass over the samples: their recursions overlap
    // instead of waiting for each other section by section.
    if (sos.size() <= static_cast<std::size_t>(kMaxSections)) {
        // Runs as a bank of one cascade whose output is x itself.
        double* state = z.data();
        double* out = x.data();
        bank_sections(static_cast<int>(sos.size()), sos.data(), 1, x.data(), x.size(), &state, &out,
                      std::make_integer_sequence<int, kMaxSections>{});
        return;
    }
    // Beyond 8 sections, each section runs in turn over the whole block with the same recursion as
    // the kernel, in scalar code.
    for (std::size_t s = 0; s < sos.size(); ++s) {
        const Section& c = sos[s];
        double s1 = z[2 * s], s2 = z[2 * s + 1];
        for (double& v : x) {
            const double out = c[0] * v + s1;
            s1 = c[1] * v - c[4] * out + s2;
            s2 = c[2] * v - c[5] * out;
            v = out;
        }
        z[2 * s] = s1;
        z[2 * s + 1] = s2;
    }
}

void sosfilt_bank(std::span<const Section> coefficients, int sections, std::span<const double> x,
                  std::span<double* const> states, std::span<double* const> outputs) {
    if (sections < 1 || sections > kMaxSections)
        throw Error("sosfilt_bank: " + std::to_string(sections) + " sections per cascade");
    const std::size_t count = states.size();
    if (outputs.size() != count || coefficients.size() != count * static_cast<std::size_t>(sections))
        throw Error("sosfilt_bank: coefficients, states and outputs differ in number");
    bank_sections(sections, coefficients.data(), count, x.data(), x.size(), states.data(), outputs.data(),
                  std::make_integer_sequence<int, kMaxSections>{});
}

// Both checks run before y or work is touched, so a malformed call throws and leaves them
// unchanged.
void octave_filter_bank_decimation_inplace(std::span<const Section> halving, const BandFilterSet& bands,
                                           std::span<const double> x, FilterStates& zs,
                                           std::vector<std::vector<double>>& y, std::vector<double>& work) {
    check_set(bands);
    check_states(zs, bands, 2 * halving.size());
    const std::size_t nbands = bands.size();
    const std::size_t bpo = bands_per_octave(bands);
    const auto S = static_cast<std::size_t>(bands.sections);
    y.resize(nbands);
    if (x.empty()) {
        for (auto& band : y)
            band.clear();
        return;
    }
    // work holds the current octave's signal and len its length, which shrinks by halving after
    // each octave.
    work.assign(x.begin(), x.end());
    std::size_t len = x.size();

    // Fixed pointer arrays keep this loop free of allocation; an octave with more than 32 bands is
    // filtered 32 at a time.
    constexpr std::size_t kChunk = 32;
    std::array<double*, kChunk> states;
    std::array<double*, kChunk> outputs;
    for (int j = 0; j < NOCTAVE; ++j) {
        // j = 0 is the full-rate top octave, whose bands are the last bpo in band order; j =
        // NOCTAVE - 1 fills bands 0 to bpo - 1.
        const std::size_t first_band = (NOCTAVE - 1 - j) * bpo;
        const std::span<const double> current(work.data(), len);
        for (std::size_t c = 0; c < bpo; c += kChunk) {
            const std::size_t count = std::min(kChunk, bpo - c);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t band = first_band + c + i;
                states[i] = zs[band].data();
                // Sized to the octave's current signal: 1000 input samples give 1000, then 500,
                // then 250 per band, and so on.
                y[band].resize(len);
                outputs[i] = y[band].data();
            }
            sosfilt_bank(bands.coefficients.subspan(first_band * S + c * S, count * S), bands.sections,
                         current, std::span(states.data(), count), std::span(outputs.data(), count));
        }
        // Halving j uses state nbands + j and overwrites work, so it runs only after this octave's
        // bands have read it; no halving follows the lowest octave.
        if (j + 1 < NOCTAVE)
            len = halve_inplace(halving, std::span<double>(work.data(), len), zs[nbands + j]);
    }
}

OctaveBankResult octave_filter_bank_decimation(std::span<const Section> halving, const BandFilterSet& bands,
                                               std::span<const double> x, const FilterStates& zis) {
    OctaveBankResult r;
    r.zfs = zis;
    std::vector<double> work;
    octave_filter_bank_decimation_inplace(halving, bands, x, r.zfs, r.y, work);
    r.dec = octave_bank_decimations(static_cast<int>(bands_per_octave(bands)));
    return r;
}

FilterStates octave_filter_bank_decimation_filtic(std::span<const Section> halving,
                                                  const BandFilterSet& bands) {
    check_set(bands);
    // Same order that check_states expects: all band states first, then NOCTAVE - 1 halving states
    // of two values per halving section.
    FilterStates zs(bands.size(), std::vector<double>(2 * static_cast<std::size_t>(bands.sections), 0.0));
    zs.resize(bands.size() + NOCTAVE - 1, std::vector<double>(2 * halving.size(), 0.0));
    return zs;
}

std::vector<int> octave_bank_decimations(int bands_per_octave) {
    std::vector<int> dec;
    dec.reserve(NOCTAVE * std::max(bands_per_octave, 0));
    // Lowest octave first: its bpo bands each get 1 << (NOCTAVE - 1), down to 1 for the top
    // octave, matching the bank's band order.
    for (int j = NOCTAVE - 1; j >= 0; --j)
        for (int i = 0; i < bands_per_octave; ++i)
            dec.push_back(1 << j);
    return dec;
}

}  // namespace veltrane::signal
