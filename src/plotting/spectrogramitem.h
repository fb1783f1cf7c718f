#pragma once

#include <QPointer>
#include <QQuickItem>
#include <cstdint>

#include "plotting/colormap.h"
#include "plotting/spectrogramimagedata.h"

namespace veltrane::plotting {

class RingTexture;

// Shows the rectangle of a SpectrogramImageData's ring that belongs to the
// current stream time. The ring lives in a texture: a batch uploads only its
// new columns, and between batches a frame only moves the texture window,
// by fractions of a column, so the image glides rather than steps.
// Thread contract: properties and the polish step run on the GUI thread;
// updatePaintNode on the render thread while the GUI thread is blocked.
class SpectrogramItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(veltrane::plotting::SpectrogramImageData* curve READ curve WRITE setCurve NOTIFY curveChanged)
    // Stream time shown by the latest frame.
    Q_PROPERTY(double paintTime READ paintTime NOTIFY paintTimeChanged)

public:
    explicit SpectrogramItem(QQuickItem* parent = nullptr);

    SpectrogramImageData* curve() const { return m_curve; }
    void setCurve(SpectrogramImageData* curve);
    double paintTime() const { return m_paint_time; }

    // The shown rectangle of the ring at the latest paint time.
    QRectF sourceRect() const;
    // The colour under a point (fractions of the item from the top left) read
    // back as a position on the colour axis, 0 at the bottom and 1 at the
    // top; NaN outside the image.
    Q_INVOKABLE double levelAt(double x, double y) const;

public slots:
    void updateScreenSize();

signals:
    void curveChanged();
    void paintTimeChanged();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private slots:
    void dataChanged();

private:
    QPointer<SpectrogramImageData> m_curve;
    double m_paint_time = 0.0;
    // What the texture holds: the ring's generation and column count.
    std::uint64_t m_uploaded_generation = 0;
    std::uint64_t m_uploaded_columns = 0;
    bool m_uploaded_any = false;
    Palette m_palette;
};

}  // namespace veltrane::plotting
