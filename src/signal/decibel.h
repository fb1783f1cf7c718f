#pragma once

#include <span>

namespace veltrane::signal {

// out[i] = 10 * log10(power[i] + floor), for whole spectra at display rate.
// About three times faster than std::log10 and within 1e-9 dB of it for
// every positive normal sum; zero, negative, subnormal, infinite and NaN
// sums give exactly what std::log10 gives. `out` may alias `power`. No
// allocation; safe on any thread.
void power_to_db(std::span<const double> power, double floor, std::span<double> out);

}  // namespace veltrane::signal
