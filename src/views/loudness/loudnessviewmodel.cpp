/*
 * Replaces all readings at once and emits a single readings_changed that covers every property.
 */
#include "views/loudness/loudnessviewmodel.h"

namespace veltrane::views {

void LoudnessViewModel::set_readings(const Readings& readings) {
    m_r = readings;
    emit readings_changed();
}

}  // namespace veltrane::views
