#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

namespace veltrane::signal {

// Index of the first highest value (0 for an empty span), as
// std::max_element gives it, at a fraction of its cost on whole spectra:
// four running maxima instead of one chain of compares, then the first
// index that holds the maximum. Values are assumed not to be NaN.
inline std::size_t first_max_index(std::span<const double> values) {
    const std::size_t n = values.size();
    if (n == 0)
        return 0;
    double m0 = values[0], m1 = values[0], m2 = values[0], m3 = values[0];
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        m0 = std::max(m0, values[i]);
        m1 = std::max(m1, values[i + 1]);
        m2 = std::max(m2, values[i + 2]);
        m3 = std::max(m3, values[i + 3]);
    }
    for (; i < n; ++i)
        m0 = std::max(m0, values[i]);
    const double highest = std::max(std::max(m0, m1), std::max(m2, m3));
    return static_cast<std::size_t>(std::find(values.begin(), values.end(), highest) - values.begin());
}

}  // namespace veltrane::signal
