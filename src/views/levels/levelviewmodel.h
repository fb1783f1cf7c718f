#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include "views/levels/ballisticpeak.h"
#include "views/levels/leveldata.h"

namespace veltrane::views {

// What the level meters of the main view bind to: the levels of both input
// channels (fast, and refreshed slowly for the numeric read-outs), their
// peak-hold markers and whether the second channel exists. The level objects
// are children created here and live as long as the model. GUI thread only.
class LevelViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool two_channels READ two_channels WRITE set_two_channels NOTIFY two_channels_changed)
    // The capture stopped delivering: the meters show no signal and say so.
    Q_PROPERTY(bool input_lost READ input_lost WRITE set_input_lost NOTIFY input_lost_changed)
    Q_PROPERTY(veltrane::views::LevelData* level_data READ level_data CONSTANT)
    Q_PROPERTY(veltrane::views::LevelData* level_data_2 READ level_data_2 CONSTANT)
    Q_PROPERTY(veltrane::views::LevelData* level_data_slow READ level_data_slow CONSTANT)
    Q_PROPERTY(veltrane::views::LevelData* level_data_slow_2 READ level_data_slow_2 CONSTANT)
    Q_PROPERTY(veltrane::views::BallisticPeak* level_data_ballistic READ level_data_ballistic CONSTANT)
    Q_PROPERTY(veltrane::views::BallisticPeak* level_data_ballistic_2 READ level_data_ballistic_2 CONSTANT)
    // The calibration of each channel: what its read-outs add to dB FS and
    // their unit ("dB SPL", or "dB" uncalibrated), and the line that says
    // which calibration applies ("" when none does).
    Q_PROPERTY(QVariantList offsets READ offsets NOTIFY calibration_changed)
    Q_PROPERTY(QStringList units READ units NOTIFY calibration_changed)
    Q_PROPERTY(QString calibration_text READ calibration_text NOTIFY calibration_changed)

public:
    explicit LevelViewModel(QObject* parent = nullptr);

    bool two_channels() const { return m_two_channels; }
    void set_two_channels(bool two);
    bool input_lost() const { return m_input_lost; }
    void set_input_lost(bool lost);

    LevelData* level_data() const { return m_level_data; }
    LevelData* level_data_2() const { return m_level_data_2; }
    LevelData* level_data_slow() const { return m_level_data_slow; }
    LevelData* level_data_slow_2() const { return m_level_data_slow_2; }
    BallisticPeak* level_data_ballistic() const { return m_level_data_ballistic; }
    BallisticPeak* level_data_ballistic_2() const { return m_level_data_ballistic_2; }

    QVariantList offsets() const;
    QStringList units() const;
    QString calibration_text() const;
    // Back to dB FS for the device and channels in use: one click.
    Q_INVOKABLE void clear_calibration();

signals:
    void two_channels_changed(bool two);
    void input_lost_changed(bool lost);
    void calibration_changed();

private:
    bool m_two_channels = false;
    bool m_input_lost = false;
    LevelData* m_level_data;
    LevelData* m_level_data_2;
    LevelData* m_level_data_slow;
    LevelData* m_level_data_slow_2;
    BallisticPeak* m_level_data_ballistic;
    BallisticPeak* m_level_data_ballistic_2;
};

}  // namespace veltrane::views
