#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include "views/common/meterviewmodel.h"

namespace veltrane::views {

// View model of the sound level meter: the level-versus-time strip (the
// plot), the main read-out of each channel, the table of the other chosen
// quantities, the elapsed time, the overload latch and the log's state, all
// as texts. Every read-out property changes together with
// `readings_changed`.
// GUI thread only.
class SoundLevelMeterViewModel : public MeterViewModel {
    Q_OBJECT
    Q_PROPERTY(int channels READ channels NOTIFY readings_changed)
    // The main quantity's name ("LAeq") and its value per channel.
    Q_PROPERTY(QString main_name READ main_name NOTIFY readings_changed)
    Q_PROPERTY(QStringList main_values READ main_values NOTIFY readings_changed)
    Q_PROPERTY(QString unit READ unit NOTIFY readings_changed)
    // One map per chosen quantity: "name", then "ch1" and "ch2" (texts).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY readings_changed)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY readings_changed)
    Q_PROPERTY(bool overload READ overload NOTIFY readings_changed)

public:
    struct Readings {
        int channels = 1;
        QString main_name;
        QStringList main_values{QStringLiteral("--")};
        QString unit;
        QVariantList rows;
        QString elapsed = QStringLiteral("0:00:00");
        bool overload = false;
    };

    explicit SoundLevelMeterViewModel(QObject* parent = nullptr) : MeterViewModel(parent) {}

    int channels() const { return m_r.channels; }
    QString main_name() const { return m_r.main_name; }
    QStringList main_values() const { return m_r.main_values; }
    QString unit() const { return m_r.unit; }
    QVariantList rows() const { return m_r.rows; }
    QString elapsed() const { return m_r.elapsed; }
    bool overload() const { return m_r.overload; }
    const Readings& readings() const { return m_r; }
    void set_readings(Readings readings);

signals:
    void readings_changed();

private:
    Readings m_r;
};

}  // namespace veltrane::views
