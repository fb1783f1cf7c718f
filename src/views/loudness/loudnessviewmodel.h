#pragma once

#include <QString>

#include "views/common/meterviewmodel.h"

namespace veltrane::views {

// View model of the loudness view: the history strip of the short-term
// loudness (the plot), the read-outs as texts with their state against the
// target, and the bar meter of the momentary loudness as fractions of its
// range. Every read-out property changes together with `readings_changed`.
// A state is "within", "above" or "below" the target's tolerance, or empty
// while the quantity has no value yet.
// GUI thread only.
class LoudnessViewModel : public MeterViewModel {
    Q_OBJECT
    Q_PROPERTY(QString momentary READ momentary NOTIFY readings_changed)
    Q_PROPERTY(QString short_term READ short_term NOTIFY readings_changed)
    Q_PROPERTY(QString integrated READ integrated NOTIFY readings_changed)
    Q_PROPERTY(QString momentary_state READ momentary_state NOTIFY readings_changed)
    Q_PROPERTY(QString short_term_state READ short_term_state NOTIFY readings_changed)
    Q_PROPERTY(QString integrated_state READ integrated_state NOTIFY readings_changed)
    Q_PROPERTY(QString unit READ unit NOTIFY readings_changed)
    Q_PROPERTY(QString range READ range NOTIFY readings_changed)
    Q_PROPERTY(QString true_peak READ true_peak NOTIFY readings_changed)
    Q_PROPERTY(bool true_peak_over READ true_peak_over NOTIFY readings_changed)
    Q_PROPERTY(QString programme_time READ programme_time NOTIFY readings_changed)
    Q_PROPERTY(QString target_text READ target_text NOTIFY readings_changed)
    // The bar meter: the momentary loudness and the target as fractions of
    // the bar from its bottom (0) to its top (1), its range in the shown unit
    // and the spacing of its ticks.
    Q_PROPERTY(double bar_level READ bar_level NOTIFY readings_changed)
    Q_PROPERTY(double bar_target READ bar_target NOTIFY readings_changed)
    Q_PROPERTY(double bar_min READ bar_min NOTIFY readings_changed)
    Q_PROPERTY(double bar_max READ bar_max NOTIFY readings_changed)
    Q_PROPERTY(double bar_step READ bar_step NOTIFY readings_changed)

public:
    struct Readings {
        QString momentary = QStringLiteral("--");
        QString short_term = QStringLiteral("--");
        QString integrated = QStringLiteral("--");
        QString momentary_state;
        QString short_term_state;
        QString integrated_state;
        QString unit = QStringLiteral("LUFS");
        QString range = QStringLiteral("--");
        QString true_peak = QStringLiteral("--");
        bool true_peak_over = false;
        QString programme_time = QStringLiteral("0:00:00");
        QString target_text;
        double bar_level = 0.0;
        double bar_target = 0.0;
        double bar_min = 0.0;
        double bar_max = 0.0;
        double bar_step = 3.0;
    };

    explicit LoudnessViewModel(QObject* parent = nullptr) : MeterViewModel(parent) {}

    QString momentary() const { return m_r.momentary; }
    QString short_term() const { return m_r.short_term; }
    QString integrated() const { return m_r.integrated; }
    QString momentary_state() const { return m_r.momentary_state; }
    QString short_term_state() const { return m_r.short_term_state; }
    QString integrated_state() const { return m_r.integrated_state; }
    QString unit() const { return m_r.unit; }
    QString range() const { return m_r.range; }
    QString true_peak() const { return m_r.true_peak; }
    bool true_peak_over() const { return m_r.true_peak_over; }
    QString programme_time() const { return m_r.programme_time; }
    QString target_text() const { return m_r.target_text; }
    double bar_level() const { return m_r.bar_level; }
    double bar_target() const { return m_r.bar_target; }
    double bar_min() const { return m_r.bar_min; }
    double bar_max() const { return m_r.bar_max; }
    double bar_step() const { return m_r.bar_step; }
    const Readings& readings() const { return m_r; }
    void set_readings(const Readings& readings);

signals:
    void readings_changed();

private:
    Readings m_r;
};

}  // namespace veltrane::views
