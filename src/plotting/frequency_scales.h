#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "signal/frequency_scale.h"

namespace veltrane::plotting {

using signal::FrequencyScale;
using Ticks = std::pair<std::vector<double>, std::vector<double>>;

// The five scales are stateless singletons: code compares them by address
// (`&scale == &Logarithmic`). They hold no data, so they are constant-initialised
// and safe to use from any static initialiser.

class LinearScale final : public FrequencyScale {
public:
    const std::string& name() const override;
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    double transform(double f) const override { return f; }
    double inverse(double v) const override { return v; }
    Ticks ticks(double a, double b) const override;
};

class LogarithmicScale final : public FrequencyScale {
public:
    const std::string& name() const override;
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    double transform(double f) const override;
    double inverse(double v) const override;
    Ticks ticks(double a, double b) const override;
};

class MelScale final : public FrequencyScale {
public:
    const std::string& name() const override;
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    double transform(double f) const override;
    double inverse(double v) const override;
    Ticks ticks(double a, double b) const override;
};

class ErbScale final : public FrequencyScale {
public:
    // 1000 ln 10 / (24.7 * 4.37)
    static constexpr double kA = 21.332281130954016;
    const std::string& name() const override;
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    double transform(double f) const override;
    double inverse(double v) const override;
    Ticks ticks(double a, double b) const override;
};

class OctaveScale final : public FrequencyScale {
public:
    const std::string& name() const override;
    using FrequencyScale::inverse;
    using FrequencyScale::transform;
    double transform(double f) const override;
    double inverse(double v) const override;
    Ticks ticks(double a, double b) const override;
};

inline constinit const LinearScale Linear{};
inline constinit const LogarithmicScale Logarithmic{};
inline constinit const MelScale Mel{};
inline constinit const ErbScale Erb{};
inline constinit const OctaveScale Octave{};

// Settings choosers list the scales in this order and persist the index.
inline constinit const std::array<const FrequencyScale*, 5> ALL{&Linear, &Logarithmic, &Mel, &Erb, &Octave};

// Scale at a chooser index; an index out of range (a damaged settings file)
// gives `Linear`.
const FrequencyScale& scaleAt(int index);
// Position of a scale in ALL.
int indexOf(const FrequencyScale& scale);

// The tick rules, shared by the scales above.
Ticks linearTicks(double a, double b);
Ticks decadeTicks(double a, double b);
Ticks octaveTicks(double a, double b);

// Decimal exponent of the leading significant digit of the exact value of x
// (0 for zero, infinities and NaN).
int numberPrecision(double x);
double floorWithPrecision(double x, int p);
double ceilWithPrecision(double x, int p);
// The nearest of 1, 2 and 5 times 10^p; ties go to the smaller candidate.
double roundWithPrecision(double x, int p);
// The first multiple of `interval` (counted from x rounded down to the power of
// ten above the interval's leading digit) that is not below x.
double ceilWithinInterval(double x, double interval);

}  // namespace veltrane::plotting
