#pragma once

#include <complex>
#include <span>
#include <vector>

#include "signal/filtertable.h"

namespace veltrane::views {

// The A, C and Z frequency weightings of a sound level meter as cascaded
// second-order sections in double precision. The poles are the analogue
// ones mapped exactly (z = e^(-wT)); the zeros at 0 Hz stay at z = 1, and the
// numerator of the high double pole is fitted by least squares to the
// analogue magnitude from 10 Hz to 20 kHz, so the response does not sag
// towards the Nyquist frequency as a bilinear design does. Normalised to
// 0 dB at 1 kHz; Z is flat (no sections).
// Thread contract: one thread at a time; process allocates nothing.
class FrequencyWeighting {
public:
    enum class Type { A, C, Z };

    explicit FrequencyWeighting(Type type, double sample_rate = 48000.0);

    Type type() const { return m_type; }
    std::span<const signal::Section> sections() const { return m_sections; }

    // Filters x in place, continuing from the previous call.
    void process(std::span<double> x);
    // Forgets the past (the state of a silent input).
    void reset();

    // The exact response of the sections at f Hz.
    std::complex<double> response(double f) const;

private:
    Type m_type;
    double m_sample_rate;
    std::vector<signal::Section> m_sections;
    std::vector<double> m_state;
};

}  // namespace veltrane::views
