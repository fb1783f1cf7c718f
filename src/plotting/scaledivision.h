#pragma once

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <vector>

#include "plotting/coordinatetransform.h"
#include "plotting/tick.h"

namespace veltrane::plotting {

// Chooses an axis's ticks with its scale's tick rule and labels the major ones.
// Every recomputation replaces both Tick lists; the old Tick objects are
// released after the views have been told. GUI thread only.
class ScaleDivision : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<veltrane::plotting::Tick> logicalMajorTicks READ logicalMajorTicks NOTIFY
                   logical_major_ticks_changed)
    Q_PROPERTY(QQmlListProperty<veltrane::plotting::Tick> logicalMinorTicks READ logicalMinorTicks NOTIFY
                   logical_minor_ticks_changed)

public:
    explicit ScaleDivision(QObject* parent = nullptr);
    ScaleDivision(double scale_min, double scale_max, QObject* parent = nullptr);

    void setRange(double min, double max);
    void setScale(const scales::FrequencyScale& scale);
    // Labels read value + offset (a calibration's dB FS -> dB SPL) while the
    // range stays in the data's own unit; ticks fall on round labels.
    void setLabelOffset(double offset);
    double label_offset() const { return m_label_offset; }

    double scale_min() const { return m_scale_min; }
    double scale_max() const { return m_scale_max; }
    const scales::FrequencyScale& scale() const { return *m_scale; }
    const CoordinateTransform& logicalTransform() const { return m_transform; }

    const std::vector<double>& majorTicks() const { return m_major_ticks; }
    const std::vector<double>& minorTicks() const { return m_minor_ticks; }
    const QList<Tick*>& majorTickObjects() const { return m_logical_major; }
    const QList<Tick*>& minorTickObjects() const { return m_logical_minor; }

    QQmlListProperty<Tick> logicalMajorTicks();
    QQmlListProperty<Tick> logicalMinorTicks();

    // `value` rounded correctly from its exact binary value to `digits`
    // decimals, in fixed-point notation; a value that rounds to zero has no
    // minus sign.
    static QString formatFixed(double value, int digits);

signals:
    void logical_major_ticks_changed();
    void logical_minor_ticks_changed();

private:
    void recompute();

    double m_scale_min;
    double m_scale_max;
    double m_label_offset = 0.0;
    const scales::FrequencyScale* m_scale = &scales::Linear;
    CoordinateTransform m_transform;
    std::vector<double> m_major_ticks;
    std::vector<double> m_minor_ticks;
    QList<Tick*> m_logical_major;
    QList<Tick*> m_logical_minor;
    QObject* m_major_holder = nullptr;  // parent of the current major Tick objects
    QObject* m_minor_holder = nullptr;
};

}  // namespace veltrane::plotting
