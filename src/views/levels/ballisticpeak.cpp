/*
 * Runs the peak-hold marker's hold-and-fall step on every write and drops it to zero on reset.
 * Both paths report a change through peak_changed.
 */
#include "views/levels/ballisticpeak.h"

#include "core/property.h"

namespace veltrane::views {

BallisticPeak::BallisticPeak(QObject* parent) : QObject(parent) {}

void BallisticPeak::set_peak_iec(double iec) {
    double next = m_peak_iec;
    if (iec > m_peak_iec) {
        next = iec;
        peak_hold_counter = 0;
        peak_decay_factor = PEAK_DECAY_RATE;
    } else if (peak_hold_counter + 1 <= PEAK_FALLOFF) {
        ++peak_hold_counter;
    } else {
        const double candidate = peak_decay_factor * m_peak_iec;
        if (candidate < iec) {
            next = iec;
            peak_hold_counter = 0;
            peak_decay_factor = PEAK_DECAY_RATE;
        } else {
            next = candidate;
            // Squaring doubles the factor's gap below 1 on each step (6e-9, 1.2e-8, 2.4e-8, ...).
            // The fall starts imperceptibly and then speeds up within a few dozen steps.
            peak_decay_factor *= peak_decay_factor;
        }
    }
    set_if_changed(m_peak_iec, next, [&] { emit peak_changed(m_peak_iec); });
}

void BallisticPeak::reset() {
    peak_hold_counter = 0;
    peak_decay_factor = PEAK_DECAY_RATE;
    set_if_changed(m_peak_iec, 0.0, [&] { emit peak_changed(m_peak_iec); });
}

}  // namespace veltrane::views
