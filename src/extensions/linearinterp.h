#pragma once

#include <span>

#include "core/array2d.h"

namespace veltrane::extensions {

// Writes columns 0 ... n-1 of out (height x at least n): column k-1 is the
// linear interpolation between `old` (at position orig_index - 1) and `new_`
// (at orig_index) at p(k) = resampled_index + k * ratio, k = 1 ... n:
//   old + (new_ - old) * (p(k) - orig_index + 1).
// Returns resampled_index + n * ratio. n = 0 writes nothing. Stateless.
double linear_interp_2D(Array2D& out, std::span<const double> new_, std::span<const double> old,
                        double orig_index, double resampled_index, double ratio, int n);

}  // namespace veltrane::extensions
