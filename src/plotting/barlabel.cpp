#include "plotting/barlabel.h"

namespace veltrane::plotting {

void BarLabel::setData(double x, const QString& unscaled_x, double y) {
    if (x != m_x) {
        m_x = x;
        emit x_changed();
    }
    if (unscaled_x != m_unscaled_x) {
        m_unscaled_x = unscaled_x;
        emit unscaled_x_changed();
    }
    if (y != m_y) {
        m_y = y;
        emit y_changed();
    }
}

}  // namespace veltrane::plotting
