#pragma once

#include <QPointer>
#include <QQuickItem>
#include <vector>

#include "plotting/filledcurve.h"

namespace veltrane::plotting {

// Draws a FilledCurve as solid bars, coloured per bar by intensity, clipped to
// the item. Bars narrower than a pixel merge, per pixel column, into the
// tallest of them: the picture of thousands of bins at a fraction of the
// geometry, and no peak falls between pixel centres. Thread contract as for
// PlotCurve.
class PlotFilledCurve : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(veltrane::plotting::FilledCurve* curve READ curve WRITE setCurve NOTIFY curveChanged)

public:
    explicit PlotFilledCurve(QQuickItem* parent = nullptr);

    FilledCurve* curve() const { return m_curve; }
    void setCurve(FilledCurve* curve);

signals:
    void curveChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    struct Bar {
        float left, right, top;
        double z;
    };

    QPointer<FilledCurve> m_curve;
    std::vector<Bar> m_bars;  // render thread only, kept to avoid reallocating
};

}  // namespace veltrane::plotting
