#include "views/generator/sweepgeneratorsettingsviewmodel.h"

#include <cmath>

namespace veltrane::generators {

void Sweep_Generator_Settings_View_Model::setStart_frequency(double frequency) {
    if (valid_frequency(frequency) && frequency != m_stop)
        set_frequencies(frequency, m_stop);
}

void Sweep_Generator_Settings_View_Model::setStop_frequency(double frequency) {
    if (valid_frequency(frequency) && frequency != m_start)
        set_frequencies(m_start, frequency);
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
    if (!(period >= kMinPeriod && period <= kMaxPeriod) || period == m_period)
        return;
    m_period = period;
    emit period_changed(period);
}

void Sweep_Generator_Settings_View_Model::saveState(SettingsStore& settings) const {
    settings.setValue("sweep start frequency", m_start);
    settings.setValue("sweep stop frequency", m_stop);
    settings.setValue("sweep period", m_period);
}

void Sweep_Generator_Settings_View_Model::restoreState(const SettingsStore& settings) {
    auto whole = [&](const char* key, double current) {
        const double v = std::trunc(settings.value<double>(key, current));
        return valid_frequency(v) ? v : current;
    };
    const double start = whole("sweep start frequency", m_start);
    const double stop = whole("sweep stop frequency", m_stop);
    if (start != stop)
        set_frequencies(start, stop);
    setPeriod(settings.value<double>("sweep period", m_period));
}

}  // namespace veltrane::generators
