/*
 * Leaves frequency unwarped, so values pass through unchanged, and takes its ticks from the 1-2-5
 * linear rule.
 */
#pragma once

#include <string>

#include "scales/frequencyscale.h"
#include "scales/ticks.h"

namespace veltrane::scales {

class LinearScale final : public FrequencyScale {
public:
    double transform(double f) const override { return f; }
    double inverse(double v) const override { return v; }
    // About six major intervals over the range, each 1, 2 or 5 times a power of ten.
    Ticks ticks(double a, double b) const override { return linearTicks(a, b); }
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    const std::string& name() const override {
        static const std::string n = "Linear";
        return n;
    }
};

inline constinit const LinearScale Linear{};

}  // namespace veltrane::scales
