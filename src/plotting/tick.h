#pragma once

#include <QObject>
#include <QString>

namespace veltrane::plotting {

// One tick of an axis: its label and its position as a fraction along the axis.
class Tick : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString value READ value CONSTANT)
    Q_PROPERTY(double logicalValue READ logicalValue CONSTANT)

public:
    explicit Tick(QObject* parent = nullptr) : QObject(parent) {}
    Tick(QString value, double logicalValue, QObject* parent = nullptr)
        : QObject(parent), m_value(std::move(value)), m_logicalValue(logicalValue) {}

    QString value() const { return m_value; }
    double logicalValue() const { return m_logicalValue; }

private:
    QString m_value;
    double m_logicalValue = 0.0;
};

}  // namespace veltrane::plotting
