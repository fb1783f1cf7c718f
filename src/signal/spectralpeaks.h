#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace veltrane::signal {

// Peaks of a power spectrum of a Hann-windowed frame (|X_k|^2 / N^2, bins
// from 0 Hz): where a sinusoid lies between the bins, and the strongest
// local maxima.

// A peak off the bin grid.
struct SpectralPeak {
    std::size_t bin = 0;  // the highest bin of the peak
    double position = 0;  // in bins, interpolated
    double power = 0;     // the bin's power corrected for where the tone lies
};

// The peak at local maximum `bin` (1 ... size - 2) interpolated with the
// Hann window's three-bin formula: with a = |X_k| and b the larger
// neighbour's magnitude, the tone lies (2b - a) / (a + b) bins towards it,
// exact for a lone sinusoid; its power is the bin's divided by the window's
// response there, sinc(d)^2 / (1 - d^2)^2. At the spectrum's ends, or at a
// bin of no power, the bin itself.
SpectralPeak interpolate_hann_peak(std::span<const double> power, std::size_t bin);

// The highest bin within [centre - reach, centre + reach] (clamped to the
// spectrum), and its peak interpolated; `centre` in bins.
SpectralPeak peak_near(std::span<const double> power, double centre, double reach);

// The `count` strongest local maxima between bins `first` and `last`
// (inclusive), strongest first, each standing at least `prominence_db` above
// the lowest level on its way to a higher bin on either side (or to the end
// of the range, or kProminenceReach bins, whichever comes first). Appends to
// `out` after clearing it; allocates only when `out` is too small.
class PeakFinder {
public:
    static constexpr std::size_t kProminenceReach = 512;

    void find(std::span<const double> power, std::size_t first, std::size_t last, std::size_t count,
              double prominence_db, std::vector<SpectralPeak>& out);

private:
    std::vector<std::size_t> m_candidates;
};

}  // namespace veltrane::signal
