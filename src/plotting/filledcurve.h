#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <vector>

namespace veltrane::plotting {

// How a FilledCurve's bars are coloured: live bars or peak-hold markers.
enum class CurveType : int { SIGNAL = 1, PEEK = 2 };

// A row of bars in fractions of the plot area: each bar spans x_left..x_right
// and runs from the baseline to y (both measured from the top); z in 0..1 is
// its colour intensity. Same hand-over rule as Curve.
class FilledCurve : public QObject {
    Q_OBJECT
    Q_PROPERTY(int curve_type READ curve_type CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY name_changed)

public:
    explicit FilledCurve(QObject* parent = nullptr) : FilledCurve(CurveType::SIGNAL, parent) {}
    explicit FilledCurve(CurveType curve_type, QObject* parent = nullptr)
        : QObject(parent), m_curve_type(curve_type) {}

    int curve_type() const { return static_cast<int>(m_curve_type); }
    CurveType curveType() const { return m_curve_type; }

    QString name() const { return m_name; }
    void setName(const QString& name);

    void setData(std::vector<double> x_left_array, std::vector<double> x_right_array,
                 std::vector<double> y_array, std::vector<double> z_array, double baseline);
    const std::vector<double>& x_left_array() const { return m_x_left; }
    const std::vector<double>& x_right_array() const { return m_x_right; }
    const std::vector<double>& y_array() const { return m_y; }
    const std::vector<double>& z_array() const { return m_z; }
    double baseline() const { return m_baseline; }

    // The red, green and blue of a bar of intensity z, as drawn (z clamps
    // into [0, 1], NaN to 0).
    std::array<unsigned char, 3> bar_rgb(double z) const;

signals:
    void name_changed(const QString& name);
    void data_changed();

private:
    // Whether bars of these heights and intensities look like the current ones.
    bool same_when_drawn(const std::vector<double>& y, const std::vector<double>& z) const;

    CurveType m_curve_type;
    QString m_name;
    std::vector<double> m_x_left{0.0};
    std::vector<double> m_x_right{0.0};
    std::vector<double> m_y{0.0};
    std::vector<double> m_z{0.0};
    double m_baseline = 1.0;
};

}  // namespace veltrane::plotting
