/*
 * Builds Gaussian smoothing weights that sum to 1. A nonpositive n gives an empty vector.
 */
#include "views/longlevels/gauss.h"

#include <cmath>
#include <numeric>

namespace veltrane::views {

std::vector<double> gauss(int n, double sigma) {
    std::vector<double> weights;
    if (n <= 0)
        return weights;
    // n = 10 and n = 11 both give half = 5 and eleven weights centred on x = 0.
    const int half = n / 2;
    weights.reserve(static_cast<std::size_t>(2 * half + 1));
    for (int x = -half; x <= half; ++x)
        weights.push_back(std::exp(-static_cast<double>(x) * x / (2.0 * sigma * sigma)));
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    for (double& w : weights)
        w /= sum;
    return weights;
}

}  // namespace veltrane::views
