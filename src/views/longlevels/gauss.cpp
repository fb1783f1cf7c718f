#include "views/longlevels/gauss.h"

#include <cmath>
#include <numbers>

namespace veltrane::views {

std::vector<double> gauss(int n, double sigma) {
    std::vector<double> weights;
    if (n <= 0)
        return weights;
    const int half = n / 2;
    const double scale = 1.0 / (sigma * std::sqrt(2.0 * std::numbers::pi));
    weights.reserve(static_cast<std::size_t>(2 * half + 1));
    for (int x = -half; x <= half; ++x)
        weights.push_back(scale * std::exp(-static_cast<double>(x) * x / (2.0 * sigma * sigma)));
    return weights;
}

}  // namespace veltrane::views
