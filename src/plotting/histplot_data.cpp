/*
 * Keeps the per-bar text labels of a histogram plot and shows them to QML as a read-only list.
 * setBarLabels updates the label spacing, resizes the label set only when the bar count changes,
 * then writes each label's values; barLabels reads the same list through labelCount and labelAt.
 */
#include "plotting/histplot_data.h"

#include <algorithm>

namespace veltrane::plotting {

namespace {

int labelCount(QQmlListProperty<BarLabel>* list) {
    return static_cast<const QList<BarLabel*>*>(list->data)->size();
}

BarLabel* labelAt(QQmlListProperty<BarLabel>* list, int index) {
    return static_cast<const QList<BarLabel*>*>(list->data)->at(index);
}

}  // namespace

QQmlListProperty<BarLabel> HistPlot_Data::barLabels() {
    return QQmlListProperty<BarLabel>(this, &m_bar_labels, &labelCount, &labelAt);
}

void HistPlot_Data::setBarLabels(std::span<const double> x, const QStringList& unscaled_x,
                                 std::span<const double> y) {
    const double distance = x.size() >= 2 ? x[1] - x[0] : 0.0;
    if (distance != m_bar_labels_x_distance) {
        m_bar_labels_x_distance = distance;
        emit bar_labels_x_distance_changed();
    }

    // Mismatched lengths label only the bars all three arrays describe.
    std::size_t count = std::min({x.size(), y.size(), static_cast<std::size_t>(unscaled_x.size())});
    // The cap tests x alone: 61 centres give count 0 even when only 50 texts are given.
    if (x.size() > static_cast<std::size_t>(kMaxBarLabels)) count = 0;

    if (count != static_cast<std::size_t>(m_bar_labels.size())) {
        const QList<BarLabel*> old = std::exchange(m_bar_labels, {});
        for (std::size_t i = 0; i < count; ++i) m_bar_labels.append(new BarLabel(this));
        emit bar_labels_changed();
        // Old labels are deleted only after bar_labels_changed, so readers of the list switch to
        // the new objects first.
        for (BarLabel* label : old) label->deleteLater();
    }
    for (std::size_t i = 0; i < count; ++i)
        m_bar_labels[static_cast<int>(i)]->setData(x[i], unscaled_x[static_cast<int>(i)], y[i]);
}

}  // namespace veltrane::plotting
