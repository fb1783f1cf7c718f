#include "plotting/filledcurve.h"

#include "core/property.h"

namespace veltrane::plotting {

void FilledCurve::setName(const QString& name) {
    set_if_changed(m_name, name, [&] { emit name_changed(m_name); });
}

void FilledCurve::setData(std::vector<double> x_left_array, std::vector<double> x_right_array,
                          std::vector<double> y_array, std::vector<double> z_array, double baseline) {
    m_x_left = std::move(x_left_array);
    m_x_right = std::move(x_right_array);
    m_y = std::move(y_array);
    m_z = std::move(z_array);
    m_baseline = baseline;
    emit data_changed();
}

}  // namespace veltrane::plotting
