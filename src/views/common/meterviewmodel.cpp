/*
 * Holds the log state a meter view shows and emits log_changed only when one of its three values
 * differs.
 */
#include "views/common/meterviewmodel.h"

namespace veltrane::views {

void MeterViewModel::set_log(bool logging, const QString& message, bool failed) {
    if (logging == m_logging && message == m_log_message && failed == m_log_failed)
        return;
    m_logging = logging;
    m_log_message = message;
    m_log_failed = failed;
    emit log_changed();
}

}  // namespace veltrane::views
