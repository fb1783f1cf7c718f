/*
 * Draws the colour table as a stack of solid horizontal bands, one per whole unit of item height,
 * rebuilt into a vertex-coloured triangle node on each update. geometryChanged requests that
 * rebuild only on a size change, since the vertices are in item coordinates.
 */
#include "plotting/colorbar.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <algorithm>
#include <cmath>

#include "plotting/colormap.h"

namespace veltrane::plotting {

ColorBar::ColorBar(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void ColorBar::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode* ColorBar::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGGeometryNode*>(oldNode);
    const double w = width();
    const double h = height();
    // A zero, negative or NaN size draws nothing.
    const int bands = h >= 1.0 && std::isfinite(h) ? static_cast<int>(h) : 0;
    // Deleting the node and returning null removes the bar from the scene until a later size draws
    // again.
    if (!(w > 0.0) || bands == 0) {
        delete node;
        return nullptr;
    }

    const int vertices = 6 * bands;
    QSGGeometry* geometry;
    if (!node) {
        node = new QSGGeometryNode;
        geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), vertices);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    } else {
        geometry = node->geometry();
        // allocate resizes the reused vertex buffer to the new band count.
        geometry->allocate(vertices);
    }

    const ColorTable& table = color_table();
    const auto fw = static_cast<float>(w);
    QSGGeometry::ColoredPoint2D* v = geometry->vertexDataAsColoredPoint2D();
    for (int k = 0; k < bands; ++k) {
        // Band 0 at the top takes entry 255; with height 100, band 50 gives (1 - 0.5) * 255 =
        // 127.5, truncated to 127.
        const int index = std::clamp(static_cast<int>((1.0 - k / h) * 255), 0, 255);
        const ColorTableEntry& c = table[static_cast<std::size_t>(index)];
        const auto r = static_cast<uchar>(c[0] * 255);
        const auto g = static_cast<uchar>(c[1] * 255);
        const auto b = static_cast<uchar>(c[2] * 255);
        const auto top = static_cast<float>(k);
        const auto bottom = static_cast<float>(k + 1);
        // Two triangles per band: bottom-left, bottom-right, top-left, then top-left, top-right,
        // bottom-right.
        v[0].set(0, bottom, r, g, b, 255);
        v[1].set(fw, bottom, r, g, b, 255);
        v[2].set(0, top, r, g, b, 255);
        v[3].set(0, top, r, g, b, 255);
        v[4].set(fw, top, r, g, b, 255);
        v[5].set(fw, bottom, r, g, b, 255);
        v += 6;
    }
    // Both flags are set so the renderer picks up the rewritten vertices and their colours.
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return node;
}

}  // namespace veltrane::plotting
