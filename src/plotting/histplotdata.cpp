/*
 * Holds one BarLabel per histogram bar for QML: setBarLabels stores the spacing of the first two
 * centres, replaces the label objects only when the bar count changes, and then writes centre,
 * text and top into each.
 */
#include "plotting/histplotdata.h"

#include <algorithm>

#include "core/property.h"
#include "plotting/readonlylist.h"

namespace veltrane::plotting {

QQmlListProperty<BarLabel> HistPlot_Data::barLabels() {
    return read_only_list(this, &m_bar_labels);
}

void HistPlot_Data::setBarLabels(std::span<const double> x, const QStringList& unscaled_x,
                                 std::span<const double> y) {
    const double distance = x.size() >= 2 ? x[1] - x[0] : 0.0;
    set_if_changed(m_bar_labels_x_distance, distance, [&] { emit bar_labels_x_distance_changed(); });

    // Mismatched lengths label only the bars all three arrays describe.
    std::size_t count = std::min({x.size(), y.size(), static_cast<std::size_t>(unscaled_x.size())});
    if (x.size() > static_cast<std::size_t>(kMaxBarLabels))
        count = 0;

    // Equal counts reuse the existing objects, so a new frame with the same layout only updates
    // their data.
    if (count != static_cast<std::size_t>(m_bar_labels.size())) {
        const QList<BarLabel*> old = std::exchange(m_bar_labels, {});
        for (std::size_t i = 0; i < count; ++i)
            m_bar_labels.append(new BarLabel(this));
        emit bar_labels_changed();
        // deleteLater runs after the signal, so the old objects outlive the switch to the new
        // list.
        for (BarLabel* label : old)
            label->deleteLater();
    }
    for (std::size_t i = 0; i < count; ++i)
        m_bar_labels[static_cast<int>(i)]->setData(x[i], unscaled_x[static_cast<int>(i)], y[i]);
}

}  // namespace veltrane::plotting
