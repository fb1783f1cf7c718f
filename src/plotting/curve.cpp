/*
 * Holds one plot polyline; setData and swapData emit data_changed only when the new points differ
 * from the old.
 */
#include "plotting/curve.h"

#include "core/property.h"

namespace veltrane::plotting {

void Curve::setName(const QString& name) {
    set_if_changed(m_name, name, [&] { emit name_changed(m_name); });
}

// An unchanged curve (silence) asks for no frame.
void Curve::setData(std::vector<double> x_array, std::vector<double> y_array) {
    // The comparison comes before the moves, which leave the arguments in an unspecified state.
    const bool same = x_array == m_x && y_array == m_y;
    m_x = std::move(x_array);
    m_y = std::move(y_array);
    if (!same)
        emit data_changed();
}

void Curve::swapData(std::vector<double>& x_array, std::vector<double>& y_array) {
    m_x.swap(x_array);
    m_y.swap(y_array);
    // The arguments now hold the old arrays, so comparing them detects a change.
    if (x_array != m_x || y_array != m_y)
        emit data_changed();
}

}  // namespace veltrane::plotting
