/*
 * Converts a Curve's x and y fractions into a line node scaled to the item. updatePaintNode draws
 * segment pairs around non-finite points, or, with more than four points per pixel of width, the
 * per-column reduction from reduce_to_columns, or else the raw points; the first two pass through
 * m_reduced. The node and its material are made once and then reused.
 */
#include "plotting/plotcurve.h"

#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <algorithm>
#include <cmath>

#include "core/property.h"
#include "plotting/bindcurve.h"

namespace veltrane::plotting {

// A curve parented to the item is in place before QML sets one.
PlotCurve::PlotCurve(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setCurve(new Curve(this));
}

void PlotCurve::setColor(const QColor& color) {
    set_if_changed(m_color, color, [&] {
        update();
        emit colorChanged();
    });
}

void PlotCurve::setCurve(Curve* curve) {
    if (bind_curve(*this, m_curve, curve))
        emit curveChanged();
}

// Each run of points in one pixel column keeps its first point, its lowest and highest (in x
// order, without repeating the first or last) and its last point: 10 points in one column become
// at most 4 vertices.
bool PlotCurve::reduce_to_columns(const double* x, const double* y, std::size_t n, double w, double h) {
    m_reduced.clear();
    std::size_t i = 0;
    while (i < n) {
        const double column = std::floor(x[i] * w);
        std::size_t lo = i, hi = i, j = i;
        for (; j < n && std::floor(x[j] * w) == column; ++j) {
            if (!std::isfinite(y[j]))
                return false;
            lo = y[j] < y[lo] ? j : lo;
            hi = y[j] > y[hi] ? j : hi;
        }
        // j == i only when x[i] * w is NaN, which equals no column; stopping here avoids an
        // endless loop.
        if (j == i || (j < n && !(x[j] * w > column)))
            return false;  // x went back (or is not a number)
        const std::size_t last = j - 1;
        const auto add = [&](std::size_t k) { m_reduced.emplace_back(x[k] * w, y[k] * h); };
        add(i);
        for (std::size_t k : {std::min(lo, hi), std::max(lo, hi)})
            if (k != i && k != last)
                add(k);
        if (last != i)
            add(last);
        i = j;
    }
    return true;
}

QSGNode* PlotCurve::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGGeometryNode*>(oldNode);
    // Arrays of different lengths draw only their common prefix.
    std::size_t n = m_curve ? std::min(m_curve->x_array().size(), m_curve->y_array().size()) : 0;
    if (n == 0) {
        delete node;
        return nullptr;
    }

    const double w = width();
    const double h = height();
    const double* x = m_curve->x_array().data();
    const double* y = m_curve->y_array().data();
    // A point that is not a number breaks the line: the pieces between such
    // points are drawn as separate segments.
    const bool broken = !std::all_of(x, x + n, [](double v) { return std::isfinite(v); }) ||
                        !std::all_of(y, y + n, [](double v) { return std::isfinite(v); });
    if (broken) {
        m_reduced.clear();
        // Only neighbours that are both finite form a segment: points 0, 1, NaN, 3, 4 give
        // segments 0–1 and 3–4.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(x[i + 1]) &&
                std::isfinite(y[i + 1])) {
                m_reduced.emplace_back(x[i] * w, y[i] * h);
                m_reduced.emplace_back(x[i + 1] * w, y[i + 1] * h);
            }
        }
        n = m_reduced.size();
        if (n == 0) {
            delete node;
            return nullptr;
        }
    }
    // Example: a width of 100 reduces from 401 points on; a failed reduction leaves reduced false
    // and the raw points are drawn.
    const bool reduced =
        broken || (n > 4 * static_cast<std::size_t>(std::max(w, 1.0)) && reduce_to_columns(x, y, n, w, h));
    if (reduced)
        n = m_reduced.size();
    const auto mode = broken ? QSGGeometry::DrawLines : QSGGeometry::DrawLineStrip;

    QSGGeometry* geometry;
    if (!node) {
        node = new QSGGeometryNode;
        geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), static_cast<int>(n));
        geometry->setLineWidth(2);
        geometry->setDrawingMode(mode);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        auto* material = new QSGFlatColorMaterial;
        material->setColor(m_color);
        node->setMaterial(material);
        node->setFlag(QSGNode::OwnsMaterial);
        node->markDirty(QSGNode::DirtyMaterial);
    } else {
        geometry = node->geometry();
        // The vertex array is reallocated only when the count changes; the drawing mode is set
        // every time because a curve can switch between segment pairs and a strip.
        if (geometry->vertexCount() != static_cast<int>(n))
            geometry->allocate(static_cast<int>(n));
        geometry->setDrawingMode(mode);
        auto* material = static_cast<QSGFlatColorMaterial*>(node->material());
        if (material->color() != m_color) {
            material->setColor(m_color);
            node->markDirty(QSGNode::DirtyMaterial);
        }
    }

    QSGGeometry::Point2D* v = geometry->vertexDataAsPoint2D();
    for (std::size_t i = 0; i < n; ++i) {
        if (reduced) {
            v[i].x = static_cast<float>(m_reduced[i].x());
            v[i].y = static_cast<float>(m_reduced[i].y());
        } else {
            // Raw points are scaled by the item size here, as the reduced ones already were.
            v[i].x = static_cast<float>(x[i] * w);
            v[i].y = static_cast<float>(y[i] * h);
        }
    }
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

}  // namespace veltrane::plotting
