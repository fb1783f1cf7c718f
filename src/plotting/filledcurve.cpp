/*
 * Holds a row of coloured bars and emits data_changed only when the bars would be drawn
 * differently. It compares clamped heights and drawn colours rather than raw values.
 */
#include "plotting/filledcurve.h"

#include <algorithm>

#include "core/property.h"

namespace veltrane::plotting {

void FilledCurve::setName(const QString& name) {
    set_if_changed(m_name, name, [&] { emit name_changed(m_name); });
}

namespace {

double clamp01(double v) {
    // NaN fails both comparisons and becomes 0.
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

}  // namespace

std::array<unsigned char, 3> FilledCurve::bar_rgb(double z) const {
    const double zi = clamp01(z);
    if (m_curve_type == CurveType::SIGNAL)
        return {0, static_cast<unsigned char>((0.3 + 0.5 * zi) * 255.0), 0};
    const auto fade = static_cast<unsigned char>(255.0 * (1.0 - zi));
    return {255, fade, fade};
}

bool FilledCurve::same_when_drawn(const std::vector<double>& y, const std::vector<double>& z) const {
    if (y.size() != m_y.size() || z.size() != m_z.size())
        return false;
    const std::size_t n = std::min(y.size(), z.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double top = clamp01(y[i]);
        // Heights beyond the axis clamp alike, so levels that stay above or below it compare
        // equal.
        if (top != clamp01(m_y[i]))
            return false;
        // A bar of no height (a level off the axis) shows no colour.
        if (top != m_baseline && bar_rgb(z[i]) != bar_rgb(m_z[i]))
            return false;
    }
    return true;
}

void FilledCurve::setData(std::vector<double> x_left_array, std::vector<double> x_right_array,
                          std::vector<double> y_array, std::vector<double> z_array, double baseline) {
    // Silence, or levels below the axis: no frame for a picture that stays.
    const bool same = baseline == m_baseline && x_left_array == m_x_left && x_right_array == m_x_right &&
                      same_when_drawn(y_array, z_array);
    // same is taken before these moves empty the arguments.
    m_x_left = std::move(x_left_array);
    m_x_right = std::move(x_right_array);
    m_y = std::move(y_array);
    m_z = std::move(z_array);
    m_baseline = baseline;
    if (!same)
        emit data_changed();
}

}  // namespace veltrane::plotting
