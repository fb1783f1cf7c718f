#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace veltrane::signal {

// Number of octaves covered by the octave filter bank.
inline constexpr int NOCTAVE = 9;

// One second-order section: b0, b1, b2, a0, a1, a2 with a0 == 1.
using Section = std::array<double, 6>;

// The band-pass filters of every band for one bands-per-octave count,
// ascending in frequency. Band i has the sections
// [i * sections, (i + 1) * sections) and runs at 48000 / 2^j Hz, j being its
// octave counted from the top; its gain at the exact mid-band frequency,
// through the halvings before it, is one.
struct BandFilterSet {
    int sections = 0;  // per band
    std::span<const Section> coefficients;
    std::span<const double> fm;     // exact mid-band frequencies, Hz
    std::span<const double> flow;   // lower band edges
    std::span<const double> fhigh;  // upper band edges

    std::size_t size() const { return fm.size(); }
    std::span<const Section> band(std::size_t i) const {
        return coefficients.subspan(i * static_cast<std::size_t>(sections),
                                    static_cast<std::size_t>(sections));
    }
};

// A halving low-pass in direct form: 13 feed-forward and 13 feedback
// coefficients.
struct DecimationFilter {
    std::span<const double> b;
    std::span<const double> a;
};

// The compiled-in coefficient table, keyed by text as "1", "3", "6", "12",
// "24" (band sets).
struct FilterTable {
    // The halving of the delay estimator and the long-time levels.
    DecimationFilter dec;
    // The octave bank's own halving, flatter and deeper (see the generator).
    std::span<const Section> octave_dec;
    std::array<std::pair<std::string_view, BandFilterSet>, 5> band_sets;

    // The band set for `key`; nullptr when the table has no such entry.
    const BandFilterSet* find(std::string_view key) const {
        for (const auto& [k, set] : band_sets)
            if (k == key)
                return &set;
        return nullptr;
    }
    // The band set for `key`; throws veltrane::Error for an unknown key.
    const BandFilterSet& bands(std::string_view key) const {
        if (const auto* set = find(key))
            return *set;
        throw Error("No band filters for " + std::string(key) + " bands per octave");
    }
    const BandFilterSet& bands(int bandsperoctave) const { return bands(std::to_string(bandsperoctave)); }
};

extern const FilterTable PARAMS;

}  // namespace veltrane::signal
