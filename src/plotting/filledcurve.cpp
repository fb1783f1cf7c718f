#include "plotting/filledcurve.h"

#include <algorithm>

#include "core/property.h"

namespace veltrane::plotting {

void FilledCurve::setName(const QString& name) {
    set_if_changed(m_name, name, [&] { emit name_changed(m_name); });
}

namespace {

// What the bars show of a value: heights and intensities clamp into [0, 1].
bool same_when_drawn(const std::vector<double>& a, const std::vector<double>& b) {
    const auto clamped = [](double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](double p, double q) { return clamped(p) == clamped(q); });
}

}  // namespace

void FilledCurve::setData(std::vector<double> x_left_array, std::vector<double> x_right_array,
                          std::vector<double> y_array, std::vector<double> z_array, double baseline) {
    // Silence, or levels below the axis: no frame for a picture that stays.
    const bool same = baseline == m_baseline && x_left_array == m_x_left && x_right_array == m_x_right &&
                      same_when_drawn(y_array, m_y) && same_when_drawn(z_array, m_z);
    m_x_left = std::move(x_left_array);
    m_x_right = std::move(x_right_array);
    m_y = std::move(y_array);
    m_z = std::move(z_array);
    m_baseline = baseline;
    if (!same)
        emit data_changed();
}

}  // namespace veltrane::plotting
