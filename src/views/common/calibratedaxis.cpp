/*
 * CalibratedAxis listens for the calibration's changed signal. On each change, on a relative
 * toggle or on an explicit refresh(), it applies the label offset and the title again.
 * level_readout formats a dB value and appends " SPL" when channel 0 is calibrated.
 */
#include "views/common/calibratedaxis.h"

#include <cstdio>
#include <utility>

#include "audio/calibration.h"
#include "plotting/axis.h"

namespace veltrane::views {

CalibratedAxis::CalibratedAxis(plotting::Axis* axis, std::function<QString()> title, QObject* parent)
    : QObject(parent), m_axis(axis), m_title(std::move(title)) {
    connect(&audio::Calibration::instance(), &audio::Calibration::changed, this, &CalibratedAxis::refresh);
    // Applies the current calibration at once, without waiting for the first change.
    refresh();
}

void CalibratedAxis::set_relative(bool relative) {
    m_relative = relative;
    refresh();
}

double CalibratedAxis::offset_db() const {
    // Only channel 0's offset is used; a relative axis takes none.
    return m_relative ? 0.0 : audio::Calibration::instance().offset_db(0);
}

void CalibratedAxis::refresh() {
    m_axis->setLabelOffset(offset_db());
    m_axis->setName(m_title());
}

QString level_readout(double shown_db, int decimals) {
    // C's rounding of the exact value, as the other dB texts.
    char text[64];
    // With decimals 1, -20.34 becomes "-20.3 dB"; longer text is cut at the 64-byte buffer.
    std::snprintf(text, sizeof text, "%.*f dB", decimals, shown_db);
    const bool spl = audio::Calibration::instance().calibrated(0);
    return QString::fromLatin1(text) + (spl ? QStringLiteral(" SPL") : QString());
}

}  // namespace veltrane::views
