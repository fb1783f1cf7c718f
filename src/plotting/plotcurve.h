#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <vector>

#include "plotting/curve.h"

namespace veltrane::plotting {

// Draws a Curve as a 2-pixel polyline, scaling its fractions by the item size.
// A curve with many more points than pixels (a long scope trace) is drawn
// through the first, lowest, highest and last point of each pixel column:
// the same picture from a few points per column. A point whose x or y is
// not a number leaves a gap: the line stops before it and starts again
// after it (a single point between two gaps draws nothing). Keeps one geometry node
// for its whole life once something was drawn.
// Thread contract: properties are set on the GUI thread; updatePaintNode runs
// on the render thread while the GUI thread is blocked and reads the curve's
// arrays in place.
class PlotCurve : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(veltrane::plotting::Curve* curve READ curve WRITE setCurve NOTIFY curveChanged)

public:
    explicit PlotCurve(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    Curve* curve() const { return m_curve; }
    void setCurve(Curve* curve);

signals:
    void colorChanged();
    void curveChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    // The reduced polyline in pixels, or false for a curve that cannot be
    // reduced (x going back, a missing value).
    bool reduce_to_columns(const double* x, const double* y, std::size_t n, double w, double h);

    QColor m_color{Qt::black};
    std::vector<QPointF> m_reduced;  // render thread only
    QPointer<Curve> m_curve;
};

}  // namespace veltrane::plotting
