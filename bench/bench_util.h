/*
 * Gives the benchmarks noise from a fixed seed, so each call with the same length returns the same
 * samples.
 */
#pragma once

#include <random>
#include <vector>

namespace veltrane::bench {

// Reproducible white noise in [-1, 1).
inline std::vector<double> noise(std::size_t n) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = u(rng);
    return x;
}

}  // namespace veltrane::bench
