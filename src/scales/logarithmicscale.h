/*
 * Warps frequency to decades and takes its ticks from the powers of ten and their multiples 2 to
 * 9.
 */
#pragma once

#include <cmath>
#include <string>

#include "scales/frequencyscale.h"
#include "scales/ticks.h"

namespace veltrane::scales {

// Decades: log10 f.
class LogarithmicScale final : public FrequencyScale {
public:
    // f = 1000 gives 3; f = 0 gives -infinity and a negative f gives NaN, because nothing clips
    // here as OctaveScale does.
    double transform(double f) const override { return std::log10(f); }
    double inverse(double v) const override { return std::pow(10.0, v); }
    Ticks ticks(double a, double b) const override { return decadeTicks(a, b); }
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    const std::string& name() const override {
        static const std::string n = "Logarithmic";
        return n;
    }
};

inline constinit const LogarithmicScale Logarithmic{};

}  // namespace veltrane::scales
