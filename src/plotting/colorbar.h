#pragma once

#include <QQuickItem>

namespace veltrane::plotting {

// The colour table as a vertical scale, lightest at the top: one band of one
// unit per whole unit of height, as two triangles of one colour each.
// Thread contract: updatePaintNode runs on the render thread while the GUI
// thread is blocked; it reads only the constant colour table.
class ColorBar : public QQuickItem {
    Q_OBJECT
public:
    explicit ColorBar(QQuickItem* parent = nullptr);

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
};

}  // namespace veltrane::plotting
