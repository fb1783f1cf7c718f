#pragma once

#include <span>
#include <vector>

#include "signal/decimate.h"
#include "signal/filter_table.h"

namespace veltrane::signal {

struct OctaveFrequencies {
    std::vector<double> fi;      // centres, Hz, ascending
    std::vector<double> f_low;   // lower edges
    std::vector<double> f_high;  // upper edges
};

// Band layout of total_bands_count bands at bands_per_octave, one of them
// centred on 1000 Hz: fi = 1000 * 2^(index / bpo), edges half a band away.
OctaveFrequencies octave_frequencies(int total_bands_count, int bands_per_octave);

struct OctaveBankResult {
    std::vector<std::vector<double>> y;  // one signal per band, lowest band first
    std::vector<int> dec;                // decimation factor of each band
    FilterStates zfs;
};

// The decimating filter bank: the top-octave band filters (forward,
// feedback) run at 48000 Hz, then on the signal halved by (blow, alow) for
// each of the NOCTAVE octaves. States are ordered octave by octave from the
// top, within an octave the band states from the highest band down, then the
// decimator's state. An empty block gives empty outputs and keeps the states.
OctaveBankResult octave_filter_bank_decimation(std::span<const double> blow, std::span<const double> alow,
                                               std::span<const BandCoefficients> forward,
                                               std::span<const BandCoefficients> feedback,
                                               std::span<const double> x, const FilterStates& zis);

// The same for the block-rate path: zs is updated in place, y is resized to
// one signal per band (keeping capacity) and work is the halving buffer.
// Allocates nothing once the buffers have reached the block size.
void octave_filter_bank_decimation_inplace(std::span<const double> blow, std::span<const double> alow,
                                           std::span<const BandCoefficients> forward,
                                           std::span<const BandCoefficients> feedback,
                                           std::span<const double> x, FilterStates& zs,
                                           std::vector<std::vector<double>>& y, std::vector<double>& work);

// Zero states for the bank, in the order the bank uses.
FilterStates octave_filter_bank_decimation_filtic(std::span<const double> blow, std::span<const double> alow,
                                                  std::span<const BandCoefficients> forward,
                                                  std::span<const BandCoefficients> feedback);

// Decimation factor of each band, lowest band first: 256 for the lowest octave
// down to 1 for the top.
std::vector<int> octave_bank_decimations(int bands_per_octave);

}  // namespace veltrane::signal
