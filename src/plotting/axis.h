#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "plotting/coordinatetransform.h"
#include "plotting/scaledivision.h"

namespace veltrane::plotting {

// One plot axis: title, ticks (ScaleDivision), value <-> fraction mapping
// (CoordinateTransform) and the pointer read-out formatter. GUI thread only.
class Axis : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY name_changed)
    Q_PROPERTY(veltrane::plotting::ScaleDivision* scale_division READ scale_division CONSTANT)
    Q_PROPERTY(
        veltrane::plotting::CoordinateTransform* coordinate_transform READ coordinate_transform CONSTANT)
    Q_PROPERTY(bool show_minor_grid_lines READ show_minor_grid_lines CONSTANT)

public:
    using Formatter = std::function<QString(double)>;

    explicit Axis(QObject* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);

    ScaleDivision* scale_division() { return &m_scale_division; }
    CoordinateTransform* coordinate_transform() { return &m_coordinate_transform; }

    // Read once by the view; set it before the view is created.
    bool show_minor_grid_lines() const { return m_show_minor_grid_lines; }
    void setShowMinorGridLines(bool show) { m_show_minor_grid_lines = show; }

    void setRange(double min, double max);
    void setScale(const scales::FrequencyScale& scale);
    void setTrackerFormatter(Formatter formatter);
    // Ticks and the pointer read-out show value + offset (see
    // ScaleDivision::setLabelOffset); the range stays as set.
    void setLabelOffset(double offset);
    double label_offset() const { return m_scale_division.label_offset(); }

    // The shortest text that reads back as the same double ("0.5").
    static QString shortestText(double value);

public slots:
    QString formatTracker(double value) const;

signals:
    void name_changed(const QString& name);

private:
    QString m_name = QStringLiteral("Axis Name");
    Formatter m_formatter;
    ScaleDivision m_scale_division;
    CoordinateTransform m_coordinate_transform;
    bool m_show_minor_grid_lines = false;
};

}  // namespace veltrane::plotting
