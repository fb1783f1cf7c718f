#pragma once

#include <span>
#include <vector>

namespace veltrane::plotting {

// Peak markers for bar plots: a marker jumps to a rising level, holds while
// its intensity fades (64 updates), then falls ever faster. One update is one
// new spectrum shown, not one display tick.
// Thread contract: GUI thread only.
class PeakHold {
public:
    static constexpr double PEAK_DECAY_RATE = 0.999997;
    // First fall step in dB per update, about -0.1302885 dB.
    static const double kDecayStep;
    // A marker whose intensity is below this falls; it is 1 after a rise.
    static constexpr double kHoldIntensity = 0.2;
    static constexpr double kIntensityFade = 0.975;
    // Level of a marker that has never seen data.
    static constexpr double kFloor = -500.0;

    // A new bin count (first use, new FFT size or band layout) starts over.
    void compute_peaks(std::span<const double> y);

    const std::vector<double>& peak() const { return m_peak; }
    const std::vector<double>& peak_int() const { return m_peak_int; }
    const std::vector<double>& peak_decay() const { return m_peak_decay; }

private:
    std::vector<double> m_peak;
    std::vector<double> m_peak_int;
    std::vector<double> m_peak_decay;
};

}  // namespace veltrane::plotting
