#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltrane::signal {

// Smooths a power-like spectrum (bin k at k * bin_hz) over a window `fraction`
// of an octave wide, centred geometrically on each bin: the bins whose centres
// lie within f 2^(-fraction / 2) ... f 2^(fraction / 2) are averaged with
// equal weight, the bin itself always among them. The DC bin is copied as it
// is, and so is everything when the fraction is 0.
//
// Meant for averaged auto and cross spectra, whose real and imaginary parts
// are smoothed alike; the values may be negative. The running sums are kept
// in double-double precision so that a bin 300 dB below its neighbours is
// still averaged correctly.
//
// Thread contract: one thread at a time.
class OctaveSmoother {
public:
    // Allocates and precomputes the window edges; a fraction that is not
    // positive and finite turns the smoothing off.
    void configure(std::size_t bins, double bin_hz, double fraction);
    // in and out are bins() long and may not alias. No allocation; O(bins).
    void apply(std::span<const double> in, std::span<double> out);
    double fraction() const { return m_fraction; }
    std::size_t bins() const { return m_bins; }

private:
    std::size_t m_bins = 0;
    double m_fraction = 0.0;
    // The window of bin k is [m_first[k], m_last[k]] (inclusive).
    std::vector<std::uint32_t> m_first;
    std::vector<std::uint32_t> m_last;
    // Prefix sums as unevaluated pairs: the sum of bins 0 .. i - 1 is
    // m_high[i] + m_low[i].
    std::vector<double> m_high;
    std::vector<double> m_low;
};

}  // namespace veltrane::signal
