#pragma once

#include <QList>
#include <QQmlListProperty>
#include <QStringList>
#include <span>

#include "plotting/barlabel.h"
#include "plotting/scopedata.h"

namespace veltrane::plotting {

// A plot model with one text label per bar (the bars' nominal frequencies).
class HistPlot_Data : public Scope_Data {
    Q_OBJECT
    Q_PROPERTY(
        QQmlListProperty<veltrane::plotting::BarLabel> barLabels READ barLabels NOTIFY bar_labels_changed)
    Q_PROPERTY(double bar_labels_x_distance READ bar_labels_x_distance NOTIFY bar_labels_x_distance_changed)

public:
    // Beyond this many bars the labels would overlap: none are shown.
    static constexpr int kMaxBarLabels = 60;

    explicit HistPlot_Data(QObject* parent = nullptr) : Scope_Data(parent) {}

    QQmlListProperty<BarLabel> barLabels();
    const QList<BarLabel*>& barLabelObjects() const { return m_bar_labels; }
    double bar_labels_x_distance() const { return m_bar_labels_x_distance; }

    // Label centres `x` (fractions of the width), texts and bar tops; the
    // three have one entry per bar.
    void setBarLabels(std::span<const double> x, const QStringList& unscaled_x, std::span<const double> y);

    // The view's Reset (a shortcut over the plot): its average starts afresh.
    Q_INVOKABLE void resetAverage() { emit reset_average_requested(); }

signals:
    void reset_average_requested();
    void bar_labels_changed();
    void bar_labels_x_distance_changed();

private:
    QList<BarLabel*> m_bar_labels;
    double m_bar_labels_x_distance = 0.0;
};

}  // namespace veltrane::plotting
