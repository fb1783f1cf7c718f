/*
 * Maps frequency onto the scale named ERB through a base-10 logarithm of a linear term in f, and
 * uses the decade tick rule; the constant instance Erb is the one identity comparisons use.
 */
#pragma once

#include <cmath>
#include <string>

#include "scales/frequencyscale.h"
#include "scales/ticks.h"

namespace veltrane::scales {

class ErbScale final : public FrequencyScale {
public:
    // 1000 ln 10 / (24.7 * 4.37)
    static constexpr double kA = 21.332281130954016;

    // transform(0) is 0, and inverse undoes it exactly, so inverse(0) is 0; an f at or below
    // -1/0.00437 (about -228.8) makes log10 return a non-finite value.
    double transform(double f) const override { return kA * std::log10(1.0 + 0.00437 * f); }
    double inverse(double v) const override { return (std::pow(10.0, v / kA) - 1.0) / 0.00437; }
    Ticks ticks(double a, double b) const override { return decadeTicks(a, b); }
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    const std::string& name() const override {
        static const std::string n = "ERB";
        return n;
    }
};

inline constinit const ErbScale Erb{};

}  // namespace veltrane::scales
