#include "plotting/plotfilledcurve.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <algorithm>
#include <cmath>

#include "plotting/bind_curve.h"

namespace veltrane::plotting {

namespace {

// NaN clamps to 0 so it never reaches a float-to-byte conversion.
inline double clamp01(double v) {
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

}  // namespace

PlotFilledCurve::PlotFilledCurve(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setCurve(new FilledCurve(CurveType::SIGNAL, this));
}

void PlotFilledCurve::setCurve(FilledCurve* curve) {
    if (bind_curve(*this, m_curve, curve))
        emit curveChanged();
}

QSGNode* PlotFilledCurve::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGGeometryNode*>(oldNode);

    std::size_t count = 0;
    if (m_curve) {
        count = std::min({m_curve->x_left_array().size(), m_curve->x_right_array().size(),
                          m_curve->y_array().size(), m_curve->z_array().size()});
    }
    const double* xl = count ? m_curve->x_left_array().data() : nullptr;
    const double* xr = count ? m_curve->x_right_array().data() : nullptr;

    // Only the bars from the one straddling the left edge to the one
    // straddling the right edge are drawn; the rest lie outside the item.
    std::size_t first = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (xl[i] < 0.0 && xr[i] > 0.0) {
            first = i;
            break;
        }
    }
    std::size_t last = count ? count - 1 : 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (xl[i] < 1.0 && xr[i] > 1.0) {
            last = i;
            break;
        }
    }
    if (count == 0 || last < first) {
        delete node;
        return nullptr;
    }
    const std::size_t bars = last - first + 1;
    const int vertexCount = static_cast<int>(6 * bars);

    QSGGeometry* geometry;
    if (!node) {
        node = new QSGGeometryNode;
        geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), vertexCount);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    } else {
        geometry = node->geometry();
        // Reallocating a large vertex array on every frame costs more than
        // filling it: keep it while the bar count stays.
        if (geometry->vertexCount() != vertexCount)
            geometry->allocate(vertexCount);
    }

    const double w = width();
    const double h = height();
    const double baseline = m_curve->baseline();
    const float base = static_cast<float>(baseline * h);
    const double* y = m_curve->y_array().data();
    const double* z = m_curve->z_array().data();
    const bool signal = m_curve->curveType() == CurveType::SIGNAL;

    QSGGeometry::ColoredPoint2D* v = geometry->vertexDataAsColoredPoint2D();
    for (std::size_t i = first; i <= last; ++i, v += 6) {
        const float left = static_cast<float>(clamp01(xl[i]) * w);
        const float right = static_cast<float>(clamp01(xr[i]) * w);
        const float top = static_cast<float>(clamp01(y[i]) * h);
        const double zi = clamp01(z[i]);
        unsigned char r, g, b;
        if (signal) {
            r = 0;
            g = static_cast<unsigned char>((0.3 + 0.5 * zi) * 255.0);
            b = 0;
        } else {
            r = 255;
            g = b = static_cast<unsigned char>(255.0 * (1.0 - zi));
        }
        v[0].set(left, top, r, g, b, 255);
        v[1].set(right, top, r, g, b, 255);
        v[2].set(left, base, r, g, b, 255);
        v[3].set(left, base, r, g, b, 255);
        v[4].set(right, base, r, g, b, 255);
        v[5].set(right, top, r, g, b, 255);
    }
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

}  // namespace veltrane::plotting
