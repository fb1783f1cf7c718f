#pragma once

#include <span>
#include <vector>

#include "signal/decimate.h"
#include "signal/filtertable.h"

namespace veltrane::signal {

struct OctaveFrequencies {
    std::vector<double> fi;      // exact mid-band frequencies, Hz, ascending
    std::vector<double> f_low;   // lower edges
    std::vector<double> f_high;  // upper edges
};

// Base-ten band layout of total_bands_count bands at bands_per_octave,
// symmetric about 1000 Hz: fi = 1000 * G^((2i - n + 1) / (2 bpo)) with
// G = 10^0.3, which is 1000 * G^(x / bpo) for an odd count per octave and
// 1000 * G^((2x + 1) / (2 bpo)) for an even one. Edges G^(1 / (2 bpo)) either
// side.
OctaveFrequencies octave_frequencies(int total_bands_count, int bands_per_octave);

// Cascaded second-order sections (transposed direct form II) over x in
// place, from the state z: two values per section, updated. No allocation.
void sosfilt_inplace(std::span<const Section> sos, std::span<double> x, std::span<double> z);

// One signal through several cascades of `sections` sections each (the
// bands of one octave): cascade i has the sections
// coefficients[i * sections ...], its state of 2 * sections values at
// states[i] (updated) and its output of x.size() values at outputs[i]. Each
// result matches sosfilt_inplace to rounding. 1 to 8 sections.
void sosfilt_bank(std::span<const Section> coefficients, int sections, std::span<const double> x,
                  std::span<double* const> states, std::span<double* const> outputs);

struct OctaveBankResult {
    std::vector<std::vector<double>> y;  // one signal per band, lowest band first
    std::vector<int> dec;                // decimation factor of each band
    FilterStates zfs;
};

// The decimating filter bank: the top octave's bands run at 48000 Hz, each
// lower octave's on the signal halved once more by `halving`. States: one per
// band in band order (2 * sections values each), then one per halving from
// the top (2 values per section of `halving`). An empty block gives empty
// outputs and keeps the states.
OctaveBankResult octave_filter_bank_decimation(std::span<const Section> halving, const BandFilterSet& bands,
                                               std::span<const double> x, const FilterStates& zis);

// The same for the block-rate path: zs is updated in place, y is resized to
// one signal per band (keeping capacity) and work is the halving buffer.
// Allocates nothing once the buffers have reached the block size.
void octave_filter_bank_decimation_inplace(std::span<const Section> halving, const BandFilterSet& bands,
                                           std::span<const double> x, FilterStates& zs,
                                           std::vector<std::vector<double>>& y, std::vector<double>& work);

// Zero states for the bank, in the order the bank uses.
FilterStates octave_filter_bank_decimation_filtic(std::span<const Section> halving,
                                                  const BandFilterSet& bands);

// Decimation factor of each band, lowest band first: 256 for the lowest octave
// down to 1 for the top.
std::vector<int> octave_bank_decimations(int bands_per_octave);

}  // namespace veltrane::signal
