#pragma once

#include <span>
#include <vector>

#include "core/array2d.h"

namespace veltrane::extensions {

// Exponential smoothing y <- (1 - alpha) y + alpha x run over a block, from
// y = previous, with the precomputed kernel kernel[i] = (1 - alpha)^(K-1-i):
//   alpha * sum_{i<N} kernel[K-N+i] * data[i] + previous * (1 - alpha)^N.
// Only the last N kernel entries are read. Data longer than the kernel is
// still smoothed exactly: the samples before the last K go through the
// recurrence itself, so the result never depends on the kernel's length.
// N = 0 returns previous. Stateless; safe on any thread.
double exp_smoothed_value(std::span<const double> kernel, double alpha, std::span<const double> data,
                          double previous);

// The same for every row of data (rows = frequency bins, columns = spectra,
// oldest first), one previous value per row, one result per row into `out`.
// No allocation.
void exp_smoothed_value_rows(std::span<const double> kernel, double alpha, Array2DView<double> data,
                             std::span<const double> previous, std::span<double> out);
std::vector<double> exp_smoothed_value_rows(std::span<const double> kernel, double alpha,
                                            Array2DView<double> data, std::span<const double> previous);

// Smoothing factor for a response of n steps: a step in the input reaches
// 65 % of its final value after n + 1 steps.
double response_alpha(double n);

// kernel[i] = (1 - alpha)^(K-1-i), i = 0 ... K-1.
std::vector<double> exp_smoothing_kernel(double alpha, std::size_t K);

}  // namespace veltrane::extensions
