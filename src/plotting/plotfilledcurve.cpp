#include "plotting/plotfilledcurve.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <algorithm>
#include <cmath>

#include "plotting/bindcurve.h"

namespace veltrane::plotting {

namespace {

// NaN clamps to 0 so it never reaches a float-to-byte conversion.
inline double clamp01(double v) {
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

// Every bar is a solid colour: without blending the renderer draws the bars
// in its opaque pass, front to back, and skips what lies behind them.
class OpaqueVertexColorMaterial : public QSGVertexColorMaterial {
public:
    OpaqueVertexColorMaterial() { setFlag(Blending, false); }
    QSGMaterialType* type() const override {
        static QSGMaterialType type;
        return &type;
    }
};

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
    const double w = width();
    const double h = height();
    const float base = static_cast<float>(m_curve->baseline() * h);
    const double* y = m_curve->y_array().data();
    const double* z = m_curve->z_array().data();

    m_bars.clear();
    for (std::size_t i = first; i <= last; ++i) {
        const Bar bar{static_cast<float>(clamp01(xl[i]) * w), static_cast<float>(clamp01(xr[i]) * w),
                      static_cast<float>(clamp01(y[i]) * h), z[i]};
        if (!m_bars.empty()) {
            Bar& group = m_bars.back();
            if (bar.right - bar.left < 1.0f && bar.left < std::floor(group.left) + 1.0f) {
                group.right = std::max(group.right, bar.right);
                if (std::abs(bar.top - base) > std::abs(group.top - base)) {
                    group.top = bar.top;
                    group.z = bar.z;
                }
                continue;
            }
        }
        m_bars.push_back(bar);
    }
    const int vertexCount = static_cast<int>(6 * m_bars.size());

    QSGGeometry* geometry;
    if (!node) {
        node = new QSGGeometryNode;
        geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), vertexCount);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new OpaqueVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    } else {
        geometry = node->geometry();
        // Reallocating a large vertex array on every frame costs more than
        // filling it: keep it while the bar count stays.
        if (geometry->vertexCount() != vertexCount)
            geometry->allocate(vertexCount);
    }

    QSGGeometry::ColoredPoint2D* v = geometry->vertexDataAsColoredPoint2D();
    for (const Bar& bar : m_bars) {
        const auto [r, g, b] = m_curve->bar_rgb(bar.z);
        v[0].set(bar.left, bar.top, r, g, b, 255);
        v[1].set(bar.right, bar.top, r, g, b, 255);
        v[2].set(bar.left, base, r, g, b, 255);
        v[3].set(bar.left, base, r, g, b, 255);
        v[4].set(bar.right, base, r, g, b, 255);
        v[5].set(bar.right, bar.top, r, g, b, 255);
        v += 6;
    }
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

}  // namespace veltrane::plotting
