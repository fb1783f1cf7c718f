#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace veltrane::signal {

// A filter state per stage, as handed back by the filtering functions.
using FilterStates = std::vector<std::vector<double>>;

struct DecimateResult {
    std::vector<double> x_dec;
    std::vector<double> zf;
};

// Low-pass filters x from state zi and keeps positions 0, 2, 4, ... of the
// block (ceil(len(x) / 2) samples). The halving phase restarts with every
// block, so an odd-length block shifts the phase of the stream that follows.
// An empty x throws veltrane::Error("Filter input is too small").
DecimateResult decimate(std::span<const double> bdec, std::span<const double> adec, std::span<const double> x,
                        std::span<const double> zi);

// The same in place: filters buf from state z (updated) and moves the kept
// samples to the front; returns their count. Allocates nothing.
std::size_t decimate_inplace(std::span<const double> bdec, std::span<const double> adec,
                             std::span<double> buf, std::span<double> z);

struct DecimateMultipleResult {
    std::vector<double> x_dec;
    FilterStates zfs;
};

// decimate applied Ndec times in a row, stage i from zis[i]. An empty x is
// handed back unchanged with zis.
DecimateMultipleResult decimate_multiple(int Ndec, std::span<const double> bdec, std::span<const double> adec,
                                         std::span<const double> x, const FilterStates& zis);

// Ndec zero states of max(len(bdec), len(adec)) - 1 values.
FilterStates decimate_multiple_filtic(int Ndec, std::span<const double> bdec, std::span<const double> adec);

}  // namespace veltrane::signal
