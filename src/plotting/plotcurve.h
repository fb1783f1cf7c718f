#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>

#include "plotting/curve.h"

namespace veltrane::plotting {

// Draws a Curve as a 2-pixel polyline, scaling its fractions by the item size.
// Keeps one geometry node for its whole life once something was drawn.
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
    QColor m_color{Qt::black};
    QPointer<Curve> m_curve;
};

}  // namespace veltrane::plotting
