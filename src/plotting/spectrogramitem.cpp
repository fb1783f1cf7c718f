/*
 * Draws the spectrogram's ring image as one textured rectangle in the Qt Quick scene graph. A data
 * change from the curve schedules a polish and an update. updatePolish samples the stream time on
 * the GUI thread. updatePaintNode then uploads either the whole ring or only the columns written
 * since the last upload, and shows the rectangle of the ring for that time. levelAt maps a point
 * back to a palette level.
 */
#include "plotting/spectrogramitem.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <algorithm>
#include <cmath>
#include <limits>

#include "plotting/ringtexture.h"

namespace veltrane::plotting {

namespace {

// Strips waiting for a bind that has not come (a hidden item): past this
// many, one whole upload is cheaper.
constexpr std::size_t kMaxStagedStrips = 32;

}  // namespace

SpectrogramItem::SpectrogramItem(QQuickItem* parent) : QQuickItem(parent), m_palette(make_palette()) {
    setFlag(ItemHasContents, true);
    setCurve(new SpectrogramImageData(this));
}

void SpectrogramItem::setCurve(SpectrogramImageData* curve) {
    if (curve == m_curve)
        return;
    if (m_curve)
        disconnect(m_curve, nullptr, this, nullptr);
    m_curve = curve;
    // A different curve means a different ring, so the next paint must upload it whole.
    m_uploaded_any = false;
    if (m_curve) {
        connect(m_curve, &SpectrogramImageData::data_changed, this, &SpectrogramItem::dataChanged);
        updateScreenSize();
    }
    emit curveChanged();
    polish();
    update();
}

void SpectrogramItem::dataChanged() {
    updateScreenSize();
    polish();
    update();
}

void SpectrogramItem::updateScreenSize() {
    // One image pixel per device pixel: crisp on a scaled screen.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (m_curve)
        m_curve->update_screen_size(width() * ratio, height() * ratio);
}

void SpectrogramItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        updateScreenSize();
        update();
    }
}

void SpectrogramItem::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        updateScreenSize();
        update();
    }
}

void SpectrogramItem::updatePolish() {
    // Read on the GUI thread just before the frame is synchronised; paused,
    // the time stands still and so does the image.
    if (m_curve && m_curve->is_playing()) {
        const double t = m_curve->stream_time();
        if (t != m_paint_time) {
            m_paint_time = t;
            emit paintTimeChanged();
        }
    }
}

QRectF SpectrogramItem::sourceRect() const {
    return m_curve ? m_curve->pixmap_source_rect(m_paint_time) : QRectF();
}

double SpectrogramItem::levelAt(double x, double y) const {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Coordinates outside [0, 1) and NaN coordinates both fail the negated test and give NaN.
    if (!m_curve || !(x >= 0.0 && x < 1.0 && y >= 0.0 && y < 1.0))
        return nan;
    const QImage& image = m_curve->pixmap();
    const QRectF source = sourceRect();
    const int px = static_cast<int>(source.x() + x * source.width());
    const int py = static_cast<int>(y * source.height());
    if (px < 0 || py < 0 || px >= image.width() || py >= image.height())
        return nan;
    // The pixel's colour is matched to the nearest palette entry, so index 255 maps to 1.0 and
    // index 0 maps to 0.0.
    return nearest_palette_index(m_palette, image.pixel(px, py)) / 255.0;
}

QSGNode* SpectrogramItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGSimpleTextureNode*>(oldNode);
    const QRectF source = sourceRect();
    // With nothing to show, the node is deleted and the upload state is reset, so a later node
    // begins with a whole upload.
    if (!m_curve || source.isEmpty() || width() <= 0 || height() <= 0) {
        delete node;
        m_uploaded_any = false;
        return nullptr;
    }

    const CanvasScaledSpectrogram& ring = m_curve->ring();
    const QImage& image = ring.getpixmap();
    auto* texture = node ? static_cast<RingTexture*>(node->texture()) : nullptr;
    // A whole upload is needed for a new texture, a new ring generation or a resized image. It is
    // also needed when a full canvas width of new columns has arrived, since every column has then
    // changed, or when too many strips have piled up without a bind.
    const bool whole =
        !texture || !m_uploaded_any || ring.generation() != m_uploaded_generation ||
        texture->textureSize() != image.size() ||
        ring.columns_written() - m_uploaded_columns >= static_cast<std::uint64_t>(ring.canvas_width()) ||
        texture->staged_strips() > kMaxStagedStrips;
    if (!node) {
        texture = new RingTexture;
        texture->setFiltering(QSGTexture::Linear);
        texture->setHorizontalWrapMode(QSGTexture::ClampToEdge);
        texture->setVerticalWrapMode(QSGTexture::ClampToEdge);
        // Sized before the node computes its coordinates from it.
        texture->stage_image(image);
        node = new QSGSimpleTextureNode;
        node->setFiltering(QSGTexture::Linear);
        node->setTexture(texture);
        node->setOwnsTexture(true);
    } else if (whole) {
        texture->stage_image(image);
        // The size may have changed: make the node recompute its coordinates.
        node->setSourceRect(QRectF());
    } else {
        // The new columns end just before the write column; each lies in both
        // halves of the ring.
        const int n = ring.canvas_width();
        const int count = static_cast<int>(ring.columns_written() - m_uploaded_columns);
        const int end = ring.write_column();
        // Example: with n 100, write column 5 and count 10, start is 95. The first 5 columns are
        // 95..99, then 5 more are 0..4.
        const int start = ((end - count) % n + n) % n;
        const int first = std::min(count, n - start);
        // Each span is staged at x and again at x + n. When the count does not wrap, count - first
        // is 0 and stage_columns ignores it.
        for (int base : {0, n}) {
            texture->stage_columns(image, base + start, first);
            texture->stage_columns(image, base, count - first);
        }
    }
    m_uploaded_any = true;
    m_uploaded_generation = ring.generation();
    // These values are recorded after either kind of upload, so the next frame counts its new
    // columns from this point.
    m_uploaded_columns = ring.columns_written();

    node->setRect(boundingRect());
    node->setSourceRect(source);
    return node;
}

}  // namespace veltrane::plotting
