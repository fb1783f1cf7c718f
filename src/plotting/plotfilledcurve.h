#pragma once

#include <QPointer>
#include <QQuickItem>

#include "plotting/filledcurve.h"

namespace veltrane::plotting {

// Draws a FilledCurve as solid bars, coloured per bar by intensity, clipped to
// the item. Thread contract as for PlotCurve.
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
    QPointer<FilledCurve> m_curve;
};

}  // namespace veltrane::plotting
