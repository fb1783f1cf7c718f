/*
 * Setters of the spectrum view model. Each one compares the new values with the stored ones and
 * emits its notify signal only on a change, so QML bindings re-evaluate only when a label, a
 * tracker switch or a read-out really differs.
 */
#include "views/spectrum/spectrumdata.h"

#include "core/property.h"

namespace veltrane::views {

void Spectrum_Data::setFmax(const QString& text, double position) {
    // Text and position share one signal, so both are compared. A change in either one alone still
    // emits once.
    if (text == m_fmax_text && position == m_fmax_position)
        return;
    m_fmax_text = text;
    m_fmax_position = position;
    emit fmax_changed();
}

void Spectrum_Data::setFpitch(const QString& text, double position) {
    if (text == m_fpitch_text && position == m_fpitch_position)
        return;
    m_fpitch_text = text;
    m_fpitch_position = position;
    emit fpitch_changed();
}

void Spectrum_Data::setShowFrequencyTracker(bool show) {
    // The emit is handed over as a lambda, so the signal carries the new value as its argument.
    set_if_changed(m_show_frequency_tracker, show, [&] { emit show_frequency_tracker_changed(show); });
}

void Spectrum_Data::setShowPitchTracker(bool show) {
    set_if_changed(m_show_pitch_tracker, show, [&] { emit show_pitch_tracker_changed(show); });
}

void Spectrum_Data::setReadouts(const QVariantList& positions, const QString& markers, const QString& peaks,
                                const QString& harmonics) {
    // All four read-outs share readouts_changed, so a change in any one of them republishes them
    // all.
    if (positions == m_marker_positions && markers == m_marker_text && peaks == m_peak_text &&
        harmonics == m_harmonic_text)
        return;
    m_marker_positions = positions;
    m_marker_text = markers;
    m_peak_text = peaks;
    m_harmonic_text = harmonics;
    emit readouts_changed();
}

}  // namespace veltrane::views
