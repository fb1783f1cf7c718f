/*
 * Maps frequency onto the scale named Mel by 2595 log10(1 + f/700) and shares the decade tick
 * rule.
 */
#pragma once

#include <cmath>
#include <string>

#include "scales/frequencyscale.h"
#include "scales/ticks.h"

namespace veltrane::scales {

class MelScale final : public FrequencyScale {
public:
    // f = 700 gives 2595 log10 2, about 781.2, and inverse(781.2) returns about 700.
    double transform(double f) const override { return 2595.0 * std::log10(1.0 + f / 700.0); }
    double inverse(double v) const override { return 700.0 * (std::pow(10.0, v / 2595.0) - 1.0); }
    Ticks ticks(double a, double b) const override { return decadeTicks(a, b); }
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    const std::string& name() const override {
        static const std::string n = "Mel";
        return n;
    }
};

inline constinit const MelScale Mel{};

}  // namespace veltrane::scales
