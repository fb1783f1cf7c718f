#pragma once

#include <QObject>
#include <QString>

namespace veltrane::plotting {

// The text under one bar of a bar plot, placed in fractions of the plot area.
class BarLabel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double x READ x NOTIFY x_changed)
    Q_PROPERTY(double y READ y NOTIFY y_changed)
    Q_PROPERTY(QString unscaled_x READ unscaled_x NOTIFY unscaled_x_changed)

public:
    explicit BarLabel(QObject* parent = nullptr) : QObject(parent) {}

    double x() const { return m_x; }
    double y() const { return m_y; }
    QString unscaled_x() const { return m_unscaled_x; }

    // Each of the three emits only when it changes.
    void setData(double x, const QString& unscaled_x, double y);

signals:
    void x_changed();
    void y_changed();
    void unscaled_x_changed();

private:
    double m_x = 0.0;
    double m_y = 0.0;
    QString m_unscaled_x;
};

}  // namespace veltrane::plotting
