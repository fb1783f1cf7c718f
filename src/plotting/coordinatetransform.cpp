/*
 * Converts between plot values and screen positions along one axis. Each setter stores its
 * argument and calls refresh, which precomputes the scale-warped offset and span and the
 * empty-range and empty-screen flags that the scalar and span conversions share. The logarithmic
 * scale is recognised by identity and takes a direct log10 path relative to the clipped minimum.
 */
#include "plotting/coordinatetransform.h"

#include <algorithm>
#include <cmath>

#include "scales/logarithmicscale.h"

namespace veltrane::plotting {

CoordinateTransform::CoordinateTransform(QObject* parent)
    : CoordinateTransform(0.0, 1.0, 1.0, 0.0, 0.0, parent) {}

CoordinateTransform::CoordinateTransform(double coord_min, double coord_max, double length,
                                         double startBorder, double endBorder, QObject* parent)
    : QObject(parent),
      m_coord_min(coord_min),
      m_coord_max(coord_max),
      m_length(length),
      m_startBorder(startBorder),
      m_endBorder(endBorder) {
    // Runs setRange so the clipped bounds, log ratio and cached terms are set before first use.
    setRange(coord_min, coord_max);
}

void CoordinateTransform::setRange(double min, double max) {
    m_coord_min = min;
    m_coord_max = max;
    // Clipping keeps the logarithm defined for zero or negative bounds and keeps the ratio at
    // least 0: a range of 20 to 20000 gives a log ratio of 3.
    m_coord_clipped_min = std::max(1e-20, min);
    m_coord_clipped_max = std::max(m_coord_clipped_min, max);
    m_coord_ratio_log = std::log10(m_coord_clipped_max / m_coord_clipped_min);
    refresh();
}

void CoordinateTransform::setLength(double length) {
    m_length = length;
    refresh();
}

void CoordinateTransform::setBorders(double start, double end) {
    m_startBorder = start;
    m_endBorder = end;
    refresh();
}

void CoordinateTransform::setScale(const scales::FrequencyScale& scale) {
    // Only the address is kept, so the scale object must outlive this transform.
    m_scale = &scale;
    refresh();
}

void CoordinateTransform::refresh() {
    const double span = m_length - m_startBorder - m_endBorder;
    m_log = m_scale == &scales::Logarithmic;
    // The two empty flags let the conversions return a fixed value instead of dividing by a zero
    // span.
    m_emptyScreen = m_length == m_startBorder + m_endBorder;
    m_span = span;
    if (m_log) {
        m_emptyRange = m_coord_clipped_min == m_coord_clipped_max;
        m_tmin = 0.0;
        m_tspan = m_coord_ratio_log;
    } else {
        m_emptyRange = m_coord_max == m_coord_min;
        m_tmin = m_scale->transform(m_coord_min);
        m_tspan = m_scale->transform(m_coord_max) - m_tmin;
    }
}

double CoordinateTransform::toScreen(double x) const {
    if (m_emptyRange)
        return m_startBorder;
    if (m_log) {
        // NaN stays NaN: the comparison is false for it.
        if (x < 1e-20)
            x = 1e-20;
        // Range 20 to 20000 on length 1: x = 632.5 gives log10(31.6) = 1.5, which over 3 is 0.5.
        return std::log10(x / m_coord_clipped_min) * m_span / m_tspan + m_startBorder;
    }
    return (m_scale->transform(x) - m_tmin) * m_span / m_tspan + m_startBorder;
}

double CoordinateTransform::toPlot(double x) const {
    if (m_emptyScreen)
        return m_coord_min;
    if (m_log)
        return std::pow(10.0, (x - m_startBorder) * m_tspan / m_span) * m_coord_clipped_min;
    return m_scale->inverse((x - m_startBorder) * m_tspan / m_span + m_tmin);
}

void CoordinateTransform::toScreen(std::span<const double> in, std::span<double> out) const {
    // Only the first min(in, out) elements are converted; any extra elements of out stay
    // untouched.
    const std::size_t n = std::min(in.size(), out.size());
    if (m_emptyRange) {
        std::fill_n(out.begin(), n, m_startBorder);
        return;
    }
    if (m_log) {
        for (std::size_t i = 0; i < n; ++i) {
            double x = in[i];
            if (x < 1e-20)
                x = 1e-20;
            out[i] = std::log10(x / m_coord_clipped_min) * m_span / m_tspan + m_startBorder;
        }
        return;
    }
    if (m_scale == &scales::Linear) {
        // The same arithmetic without a virtual call per value: whole
        // spectra go through here at display rate.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = (in[i] - m_tmin) * m_span / m_tspan + m_startBorder;
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (m_scale->transform(in[i]) - m_tmin) * m_span / m_tspan + m_startBorder;
}

std::vector<double> CoordinateTransform::toScreen(std::span<const double> in) const {
    std::vector<double> out(in.size());
    toScreen(in, out);
    return out;
}

void CoordinateTransform::toPlot(std::span<const double> in, std::span<double> out) const {
    const std::size_t n = std::min(in.size(), out.size());
    // Each element goes through the scalar toPlot, so its empty-screen and log checks repeat per
    // value.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = toPlot(in[i]);
}

std::vector<double> CoordinateTransform::toPlot(std::span<const double> in) const {
    std::vector<double> out(in.size());
    toPlot(in, out);
    return out;
}

}  // namespace veltrane::plotting
