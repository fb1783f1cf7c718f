/*
 * Holds one channel's RMS and peak levels in dB FS. The setters signal only on a change, and the
 * scale positions are recomputed from the stored dB on every read.
 */
#include "views/levels/leveldata.h"

#include "core/property.h"
#include "views/levels/iec.h"

namespace veltrane::views {

LevelData::LevelData(QObject* parent) : QObject(parent) {}

void LevelData::set_level_rms(double dB) {
    set_if_changed(m_level_rms, dB, [&] { emit level_rms_changed(m_level_rms); });
}

double LevelData::level_rms_iec() const {
    return dB_to_IEC(m_level_rms);
}

void LevelData::set_level_max(double dB) {
    set_if_changed(m_level_max, dB, [&] { emit level_max_changed(m_level_max); });
}

double LevelData::level_max_iec() const {
    return dB_to_IEC(m_level_max);
}

}  // namespace veltrane::views
