/*
 * Holds a bar label's x, unscaled x text and y, with a separate change signal for each field.
 */
#include "plotting/barlabel.h"

#include "core/property.h"

namespace veltrane::plotting {

void BarLabel::setData(double x, const QString& unscaled_x, double y) {
    set_if_changed(m_x, x, [&] { emit x_changed(); });
    set_if_changed(m_unscaled_x, unscaled_x, [&] { emit unscaled_x_changed(); });
    set_if_changed(m_y, y, [&] { emit y_changed(); });
}

}  // namespace veltrane::plotting
