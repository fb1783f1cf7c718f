/*
 * Replaces every read-out at once, then emits the single change signal.
 */
#include "views/slm/soundlevelmeterviewmodel.h"

namespace veltrane::views {

void SoundLevelMeterViewModel::set_readings(Readings readings) {
    m_r = std::move(readings);
    emit readings_changed();
}

}  // namespace veltrane::views
