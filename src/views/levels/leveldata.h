#pragma once

#include <QObject>

namespace veltrane::views {

// One pair of levels in dB FS (RMS and peak) with their meter-scale
// positions. The positions are derived on every read and share the
// notification of the level they come from. GUI thread only.
class LevelData : public QObject {
    Q_OBJECT
    Q_PROPERTY(double level_rms READ level_rms WRITE set_level_rms NOTIFY level_rms_changed)
    Q_PROPERTY(double level_rms_iec READ level_rms_iec NOTIFY level_rms_changed)
    Q_PROPERTY(double level_max READ level_max WRITE set_level_max NOTIFY level_max_changed)
    Q_PROPERTY(double level_max_iec READ level_max_iec NOTIFY level_max_changed)

public:
    explicit LevelData(QObject* parent = nullptr);

    double level_rms() const { return m_level_rms; }
    void set_level_rms(double dB);
    double level_rms_iec() const;

    double level_max() const { return m_level_max; }
    void set_level_max(double dB);
    double level_max_iec() const;

signals:
    void level_rms_changed(double dB);
    void level_max_changed(double dB);

private:
    double m_level_rms = -30.0;
    double m_level_max = -30.0;
};

}  // namespace veltrane::views
