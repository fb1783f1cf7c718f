/*
 * Advances each bin's peak marker by one spectrum update: it rises to a higher level, holds while
 * its intensity fades, or falls by a growing step.
 */
#include "plotting/peakhold.h"

#include <cmath>

namespace veltrane::plotting {

const double PeakHold::kDecayStep = 20.0 * std::log10(PEAK_DECAY_RATE) * 5000.0;

void PeakHold::compute_peaks(std::span<const double> y) {
    const std::size_t n = y.size();
    if (m_peak.size() != n) {
        m_peak.assign(n, kFloor);
        m_peak_int.assign(n, 0.0);
        m_peak_decay.assign(n, kDecayStep);
    }
    // Each bin's class is decided from its state before this update.
    for (std::size_t i = 0; i < n; ++i) {
        if (m_peak[i] < y[i]) {
            m_peak[i] = y[i];
            m_peak_decay[i] = kDecayStep;
            m_peak_int[i] = 1.0;
        } else if (m_peak_int[i] >= kHoldIntensity) {
            m_peak_int[i] *= kIntensityFade;
        } else {
            m_peak[i] += m_peak_decay[i];
            // The step grows by kDecayStep on each fall: three falls in a row drop the marker 6 ×
            // kDecayStep, about 0.78 dB.
            m_peak_decay[i] += kDecayStep;
        }
    }
}

}  // namespace veltrane::plotting
