#pragma once

#include <span>
#include <vector>

#include "signal/decimate.h"

namespace veltrane::views {

// Halves the rate of a stream Ndec times, each stage an 11-tap Gaussian FIR
// (gauss(11, 2.0)) followed by keeping every second sample. The stage states
// carry from call to call. Plain class; allocates only at construction.
class Subsampler {
public:
    explicit Subsampler(int Ndec = 0);

    // Filters x in place through every stage and returns the leading part of
    // x that holds the result: 2^Ndec samples become one. Ndec = 0 or an
    // empty x hands x back unchanged.
    std::span<double> push(std::span<double> x);

    int Ndec() const { return m_Ndec; }

    std::vector<double> bdec;
    std::vector<double> adec;
    signal::FilterStates zfs;

private:
    int m_Ndec;
};

}  // namespace veltrane::views
