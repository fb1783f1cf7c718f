/*
 * Keeps one Curve in the Scope_Data model that draws a held StoredTrace as a stepped line. hold,
 * hide, show and clear change the trace and the hidden flag, then rebuild, empty or remove the
 * curve. The curve is placed among the model's plot items at the index of m_beneath. rebuild turns
 * the bar edges and levels into plot fractions through the two transforms and swaps them into the
 * curve.
 */
#include "plotting/storedtraceline.h"

#include "plotting/coordinatetransform.h"
#include "plotting/curve.h"
#include "plotting/scopedata.h"

namespace veltrane::plotting {

StoredTraceLine::StoredTraceLine(Scope_Data* model, const CoordinateTransform& horizontal,
                                 const CoordinateTransform& vertical, QObject* beneath)
    : m_model(model),
      m_horizontal(horizontal),
      m_vertical(vertical),
      m_beneath(beneath),
      m_curve(new Curve(model)) {}

void StoredTraceLine::hold(StoredTrace trace) {
    if (trace.empty()) {
        clear();
        return;
    }
    m_trace = std::move(trace);
    m_hidden = false;
    m_curve->setName(m_trace.name);
    rebuild();
    // The curve is inserted only once; a later hold only replaces its name and data.
    if (!m_model->plotItems().contains(m_curve))
        m_model->insert_plot_item(static_cast<int>(m_model->plotItems().indexOf(m_beneath)), m_curve);
    m_model->setShowLegend(true);
}

void StoredTraceLine::hide(const QString& note) {
    if (!held())
        return;
    m_hidden = true;
    m_curve->setName(m_trace.name + QStringLiteral(" (") + note + QStringLiteral(", hidden)"));
    // Empty data keeps the legend entry but draws nothing.
    m_curve->setData({}, {});
}

void StoredTraceLine::show() {
    if (!held() || !m_hidden)
        return;
    m_hidden = false;
    m_curve->setName(m_trace.name);
    rebuild();
}

void StoredTraceLine::clear() {
    m_trace = StoredTrace{};
    m_hidden = false;
    m_model->remove_plot_item(m_curve);
    m_model->setShowLegend(false);
}

void StoredTraceLine::set_beneath(QObject* beneath) {
    m_beneath = beneath;
    if (!held())
        return;
    // Removing before reinserting keeps the curve listed once, at the new item's index.
    m_model->remove_plot_item(m_curve);
    m_model->insert_plot_item(static_cast<int>(m_model->plotItems().indexOf(m_beneath)), m_curve);
}

void StoredTraceLine::rebuild() {
    if (!held() || m_hidden)
        return;
    // Along the bar tops: across each bar, then up or down to the next.
    const std::size_t n = m_trace.size();
    m_x.resize(2 * n);
    m_y.resize(2 * n);
    m_fractions.resize(n);
    m_horizontal.toScreen(m_trace.left_hz, m_fractions);
    for (std::size_t i = 0; i < n; ++i)
        m_x[2 * i] = m_fractions[i];
    m_horizontal.toScreen(m_trace.right_hz, m_fractions);
    for (std::size_t i = 0; i < n; ++i)
        m_x[2 * i + 1] = m_fractions[i];
    m_vertical.toScreen(m_trace.levels, m_fractions);
    for (std::size_t i = 0; i < n; ++i)
        m_y[2 * i] = m_y[2 * i + 1] = 1.0 - m_fractions[i];
    m_curve->swapData(m_x, m_y);
}

}  // namespace veltrane::plotting
