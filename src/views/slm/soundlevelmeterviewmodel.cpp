#include "views/slm/soundlevelmeterviewmodel.h"

namespace veltrane::views {

void SoundLevelMeterViewModel::set_readings(Readings readings) {
    m_r = std::move(readings);
    emit readings_changed();
}

void SoundLevelMeterViewModel::set_log(bool logging, const QString& message, bool failed) {
    if (logging == m_logging && message == m_log_message && failed == m_log_failed)
        return;
    m_logging = logging;
    m_log_message = message;
    m_log_failed = failed;
    emit log_changed();
}

}  // namespace veltrane::views
