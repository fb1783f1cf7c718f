#pragma once

#include <vector>

namespace veltrane::views {

// Gaussian weights 1 / (sigma sqrt(2 pi)) exp(-x^2 / (2 sigma^2)) at the
// integer positions x = -floor(n/2) ... floor(n/2): n values for odd n (an
// even n gets n + 1). Not normalised: the sampled bell sums to a little
// under 1, and the level chain keeps that gain.
std::vector<double> gauss(int n, double sigma);

}  // namespace veltrane::views
