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

// One fourth-order section: five feed-forward or five feedback coefficients.
using BandCoefficients = std::array<double, 5>;

// The band-pass filters of the top octave for one bands-per-octave count,
// ascending in frequency: coefficients and the band centres and edges in Hz.
struct BandFilterSet {
    std::span<const BandCoefficients> forward;
    std::span<const BandCoefficients> feedback;
    std::span<const double> fi;
    std::span<const double> flow;
    std::span<const double> fhigh;

    std::size_t size() const { return forward.size(); }
};

// The halving low-pass: 13 feed-forward and 13 feedback coefficients.
struct DecimationFilter {
    std::span<const double> b;
    std::span<const double> a;
};

// The compiled-in coefficient table, keyed by text as "1", "3", "6", "12",
// "24" (band sets) and "dec" (the decimator).
struct FilterTable {
    DecimationFilter dec;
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
