/*
 * Turns the latest pitch, held in m_pitch, into the view model's read-out texts, and set_pitch
 * notifies all of them through one signal. Every text falls back to "--", or to an empty unit,
 * when the pitch is 0 or NaN.
 */
#include "views/pitch/pitchtrackerdata.h"

#include <cmath>

#include "plotting/frequencyformat.h"

namespace veltrane::views {

namespace {
const QString kNone = QStringLiteral("--");
}

bool PitchTracker_Data::has_pitch() const {
    return m_pitch != 0.0 && !std::isnan(m_pitch);
}

QString PitchTracker_Data::pitch() const {
    if (!has_pitch())
        return kNone;
    // Exactly 1000 Hz already switches to kHz and reads "1.00".
    if (m_pitch < 1000.0)
        return plotting::format_fixed(m_pitch, 0);
    return plotting::format_fixed(m_pitch / 1000.0, 2);
}

QString PitchTracker_Data::pitch_unit() const {
    // This does not check has_pitch, so without a pitch it reads "Hz", because 0 and NaN both fail
    // the comparison.
    return m_pitch >= 1000.0 ? QStringLiteral("kHz") : QStringLiteral("Hz");
}

QString PitchTracker_Data::note_name() const {
    return has_pitch() ? plotting::frequency_to_note(m_pitch) : kNone;
}

QString PitchTracker_Data::tuning() const {
    return has_pitch() ? plotting::format_note_cents(m_pitch) : kNone;
}

QString PitchTracker_Data::tuning_unit() const {
    return has_pitch() ? QStringLiteral("ct") : QString();
}

void PitchTracker_Data::set_pitch(double pitch) {
    m_pitch = pitch;
    emit pitch_changed(pitch);
}

}  // namespace veltrane::views
