#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::scales {

// Major and minor ticks, in the unwarped domain.
using Ticks = std::pair<std::vector<double>, std::vector<double>>;

// A monotonic warping of the frequency axis with its tick rule. The concrete
// scales are process-wide singletons compared by identity
// (`&scale == &Logarithmic`); see scale_list.h for all of them. They hold no
// data, so they are constant-initialised and safe to use from any static
// initialiser.
class FrequencyScale {
public:
    virtual ~FrequencyScale() = default;

    virtual const std::string& name() const = 0;
    virtual double transform(double f) const = 0;
    virtual double inverse(double v) const = 0;
    // Arguments in either order.
    virtual Ticks ticks(double a, double b) const = 0;

    std::vector<double> transform(std::span<const double> f) const {
        std::vector<double> out(f.size());
        for (std::size_t i = 0; i < f.size(); ++i)
            out[i] = transform(f[i]);
        return out;
    }
    std::vector<double> inverse(std::span<const double> v) const {
        std::vector<double> out(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            out[i] = inverse(v[i]);
        return out;
    }
};

}  // namespace veltrane::scales
