/*
 * Validates and stores the sweep settings, emitting a change signal only for each value that
 * actually changed.
 */
#include "views/generator/sweepgeneratorsettingsviewmodel.h"

namespace veltrane::generators {

void Sweep_Generator_Settings_View_Model::setStart_frequency(double frequency) {
    // A start equal to the current stop is refused, because with equal frequencies the sweep's
    // granule is 0/0.
    if (valid_frequency(frequency) && frequency != m_stop)
        set_frequencies(frequency, m_stop);
}

void Sweep_Generator_Settings_View_Model::setStop_frequency(double frequency) {
    if (valid_frequency(frequency) && frequency != m_start)
        set_frequencies(m_start, frequency);
}

// Swapping 20 and 22000 Hz works here, though setStart_frequency(22000) alone would be refused as
// equal to the stop.
void Sweep_Generator_Settings_View_Model::setFrequencies(double start, double stop) {
    if (valid_frequency(start) && valid_frequency(stop) && start != stop)
        set_frequencies(start, stop);
}

void Sweep_Generator_Settings_View_Model::set_frequencies(double start, double stop) {
    // Both are stored before either signal, so a listener never sees a pair
    // that was not asked for.
    const bool startChanged = start != m_start;
    const bool stopChanged = stop != m_stop;
    m_start = start;
    m_stop = stop;
    if (startChanged)
        emit start_frequency_changed(start);
    if (stopChanged)
        emit stop_frequency_changed(stop);
}

void Sweep_Generator_Settings_View_Model::setPeriod(double period) {
    // The negated range test also rejects NaN.
    if (!(period >= kMinPeriod && period <= kMaxPeriod) || period == m_period)
        return;
    m_period = period;
    emit period_changed(period);
}

}  // namespace veltrane::generators
