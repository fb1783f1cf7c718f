#pragma once

namespace veltrane::signal {

// A, B and C frequency weighting in dB at frequency f (Hz), normalised to
// about 0 dB at 1 kHz. `floor` is added to each ratio before the logarithm:
// 1e-50 keeps the spectrum's 0 Hz bin finite; band centres pass 0.
struct Weighting {
    double A;
    double B;
    double C;
};

Weighting weighting_db(double f, double floor = 1e-50);

}  // namespace veltrane::signal
