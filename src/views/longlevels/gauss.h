#pragma once

#include <vector>

namespace veltrane::views {

// Gaussian weights exp(-x^2 / (2 sigma^2)) at the integer positions
// x = -floor(n/2) ... floor(n/2) (n values for odd n; an even n gets n + 1),
// scaled to sum to 1: a smoothing stage must pass a steady level unchanged,
// which the sampled, truncated bell alone does not (it sums to 0.995 for
// n = 11, sigma = 2, and the cascade loses up to 0.35 dB).
std::vector<double> gauss(int n, double sigma);

}  // namespace veltrane::views
