/*
 * Keeps a snapshot of bar edges in Hz and bar levels in dB and shows it as a stepped Curve in a
 * Scope_Data. hold stores and rounds the snapshot, and rebuild maps it through the two transforms
 * into plot fractions. clear removes the curve, and to_text and from_text carry levels to and from
 * settings text.
 */
#include "plotting/referenceline.h"

#include <QStringList>
#include <cmath>

#include "plotting/coordinatetransform.h"
#include "plotting/curve.h"
#include "plotting/scopedata.h"

namespace veltrane::plotting {

ReferenceLine::ReferenceLine(Scope_Data* model, const CoordinateTransform& horizontal,
                             const CoordinateTransform& vertical, QObject* beneath)
    : m_model(model),
      m_horizontal(horizontal),
      m_vertical(vertical),
      m_beneath(beneath),
      m_curve(new Curve(model)) {
    m_curve->setName(QStringLiteral("Reference"));
}

void ReferenceLine::hold(std::span<const double> left_hz, std::span<const double> right_hz,
                         std::span<const double> levels) {
    // No bars, or a size mismatch, also drops any reference held earlier.
    if (levels.empty() || left_hz.size() != levels.size() || right_hz.size() != levels.size()) {
        clear();
        return;
    }
    m_left_hz.assign(left_hz.begin(), left_hz.end());
    m_right_hz.assign(right_hz.begin(), right_hz.end());
    // Kept as stored, so a reference reads the same before and after a restart.
    m_levels.resize(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        m_levels[i] = std::round(levels[i] * 100.0) / 100.0;
    rebuild();
    // The curve is inserted only once. If m_beneath is not listed, indexOf gives -1, which
    // insert_plot_item clamps to the front.
    if (!m_model->plotItems().contains(m_curve))
        m_model->insert_plot_item(static_cast<int>(m_model->plotItems().indexOf(m_beneath)), m_curve);
    m_model->setShowLegend(true);
}

void ReferenceLine::clear() {
    m_levels.clear();
    m_left_hz.clear();
    m_right_hz.clear();
    m_model->remove_plot_item(m_curve);
    m_model->setShowLegend(false);
}

void ReferenceLine::rebuild() {
    if (!held())
        return;
    // Along the bar tops: across each bar, then up or down to the next.
    const std::size_t n = m_levels.size();
    // Two points per bar, left edge and right edge at the same height, so neighbouring bars join
    // with a vertical step.
    m_x.resize(2 * n);
    m_y.resize(2 * n);
    m_fractions.resize(n);
    m_horizontal.toScreen(m_left_hz, m_fractions);
    for (std::size_t i = 0; i < n; ++i)
        m_x[2 * i] = m_fractions[i];
    m_horizontal.toScreen(m_right_hz, m_fractions);
    for (std::size_t i = 0; i < n; ++i)
        m_x[2 * i + 1] = m_fractions[i];
    m_vertical.toScreen(m_levels, m_fractions);
    for (std::size_t i = 0; i < n; ++i)
        m_y[2 * i] = m_y[2 * i + 1] = 1.0 - m_fractions[i];
    m_curve->swapData(m_x, m_y);
}

QString ReferenceLine::to_text(std::span<const double> levels) {
    QStringList parts;
    parts.reserve(static_cast<int>(levels.size()));
    for (double v : levels)
        parts << QString::number(v, 'f', 2);
    return parts.join(' ');
}

std::vector<double> ReferenceLine::from_text(const QString& text) {
    std::vector<double> levels;
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    levels.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& part : parts) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        // One bad token rejects the whole text, which gives no reference rather than a shortened
        // one.
        if (!ok || !std::isfinite(v))
            return {};
        levels.push_back(v);
    }
    return levels;
}

}  // namespace veltrane::plotting
