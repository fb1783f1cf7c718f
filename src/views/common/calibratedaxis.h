#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace veltrane::plotting {
class Axis;
}

namespace veltrane::views {

// Keeps a level axis in the unit of the first measured channel's
// calibration: ticks and pointer read-out at dB FS + offset, the title as
// `title` makes it now. The range stays in dB FS, so a calibration relabels
// the axis without hiding the signal. A relative axis (a difference of
// channels) keeps no offset.
// Thread contract: GUI thread only.
class CalibratedAxis : public QObject {
    Q_OBJECT
public:
    CalibratedAxis(plotting::Axis* axis, std::function<QString()> title, QObject* parent);

    void set_relative(bool relative);
    // After anything the title depends on changed.
    void refresh();
    double offset_db() const;

private:
    plotting::Axis* m_axis;
    std::function<QString()> m_title;
    bool m_relative = false;
};

// The tracker's text of a level: "73.7 dB SPL", or "-20.3 dB" uncalibrated.
QString level_readout(double shown_db, int decimals = 1);

}  // namespace veltrane::views
