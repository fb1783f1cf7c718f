#pragma once

#include <QString>

#include "plotting/scopedata.h"

namespace veltrane::views {

// View model of the pitch view: the plot (one curve) and the latest pitch as
// read-out texts. All the texts change together with `pitch_changed`.
// GUI thread only.
class PitchTracker_Data : public plotting::Scope_Data {
    Q_OBJECT
    Q_PROPERTY(QString pitch READ pitch NOTIFY pitch_changed)
    Q_PROPERTY(QString pitch_unit READ pitch_unit NOTIFY pitch_changed)
    Q_PROPERTY(QString note_name READ note_name NOTIFY pitch_changed)
    Q_PROPERTY(QString tuning READ tuning NOTIFY pitch_changed)
    Q_PROPERTY(QString tuning_unit READ tuning_unit NOTIFY pitch_changed)

public:
    explicit PitchTracker_Data(QObject* parent = nullptr) : Scope_Data(parent) {}

    // "--" without a pitch (0 or NaN); whole Hz below 1000 Hz ("440"),
    // else kHz with two decimals ("1.50"); ties to even.
    QString pitch() const;
    // "kHz" from 1000 Hz on, else "Hz".
    QString pitch_unit() const;
    // "A4", or "--" without a pitch. (Not `note`: that is the plot's passing
    // note, which the frame shows as a banner over the plot.)
    QString note_name() const;
    // The note and the deviation from it in cents, as a tuner shows them:
    // "A4 +3", or "--" without a pitch.
    QString tuning() const;
    // "ct", or nothing without a pitch.
    QString tuning_unit() const;

    double pitch_value() const { return m_pitch; }
    // Emits even when the value is unchanged: every estimate is news.
    void set_pitch(double pitch);

signals:
    void pitch_changed(double pitch);

private:
    bool has_pitch() const;

    double m_pitch = 0.0;
};

}  // namespace veltrane::views
