#pragma once

#include <QObject>
#include <QString>
#include <vector>

namespace veltrane::plotting {

// A polyline in fractions of the plot area (x from the left, y from the top).
// setData hands the arrays over whole; the drawing item reads them during the
// scene graph's synchronisation, while the GUI thread is blocked.
class Curve : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY name_changed)

public:
    explicit Curve(QObject* parent = nullptr) : QObject(parent) {}

    QString name() const { return m_name; }
    void setName(const QString& name);

    void setData(std::vector<double> x_array, std::vector<double> y_array);
    // The same, handing the previous arrays back through the arguments: a
    // caller that refills every frame reuses their storage instead of
    // allocating (and page-faulting) anew.
    void swapData(std::vector<double>& x_array, std::vector<double>& y_array);
    const std::vector<double>& x_array() const { return m_x; }
    const std::vector<double>& y_array() const { return m_y; }

signals:
    void name_changed(const QString& name);
    void data_changed();

private:
    QString m_name;
    std::vector<double> m_x{0.0};
    std::vector<double> m_y{0.0};
};

}  // namespace veltrane::plotting
