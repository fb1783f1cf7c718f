#pragma once

#include <cmath>
#include <string>

#include "scales/frequencyscale.h"
#include "scales/ticks.h"

namespace veltrane::scales {

// Octaves: log2 f, clipped at 1e-20 Hz.
class OctaveScale final : public FrequencyScale {
public:
    // Written so that NaN also takes the clip value.
    double transform(double f) const override { return std::log2(f > 1e-20 ? f : 1e-20); }
    double inverse(double v) const override { return std::exp2(v); }
    Ticks ticks(double a, double b) const override { return octaveTicks(a, b); }
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    const std::string& name() const override {
        static const std::string n = "Octave";
        return n;
    }
};

inline constinit const OctaveScale Octave{};

}  // namespace veltrane::scales
