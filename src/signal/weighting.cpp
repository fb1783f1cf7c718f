/*
 * Computes the A, B and C weighting curves as magnitude ratios of the standard pole frequencies,
 * then converts each to dB with the offset that brings 1 kHz near 0 dB.
 */
#include "signal/weighting.h"

#include <cmath>

namespace veltrane::signal {

Weighting weighting_db(double f, double floor) {
    // The squares are the double products of the decimal constants.
    const double k12200sq = 12200.0 * 12200.0;
    const double k20_6sq = 20.6 * 20.6;
    const double k158_5sq = 158.5 * 158.5;
    const double k107_7sq = 107.7 * 107.7;
    const double k737_9sq = 737.9 * 737.9;
    const double f2 = f * f;
    const double D = (f2 + k20_6sq) * (f2 + k12200sq);
    // At f = 0 every ratio is 0, so with floor 0 each level is -inf.
    const double Rc = k12200sq * f2 / D;
    const double Rb = k12200sq * f * f2 / (D * std::sqrt(f2 + k158_5sq));
    const double Ra = k12200sq * f2 * f2 / (D * std::sqrt(f2 + k107_7sq) * std::sqrt(f2 + k737_9sq));
    return {2.0 + 20.0 * std::log10(Ra + floor), 0.17 + 20.0 * std::log10(Rb + floor),
            0.06 + 20.0 * std::log10(Rc + floor)};
}

}  // namespace veltrane::signal
