#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/array2d.h"

namespace veltrane::signal {

// Fourier resampling of x to num samples: the spectrum is cut or zero-padded
// (the first ceil(N/2) bins at the start, the last floor(N/2) at the end,
// N = min(num, len(x))) and transformed back, scaled by num / len(x). The
// output starts at the first input sample, spaced len(x) / num apart; a
// constant stays constant at any length. num = 0 gives an empty result, an
// empty x gives num zeros.
std::vector<double> resample(std::span<const double> x, std::size_t num);

// The same along the first axis (rows) of a 2-D array, for every column.
Array2D resample(const Array2D& x, std::size_t num);

}  // namespace veltrane::signal
