#include "plotting/plotcurve.h"

#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <algorithm>

#include "core/property.h"
#include "plotting/bind_curve.h"

namespace veltrane::plotting {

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

QSGNode* PlotCurve::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGGeometryNode*>(oldNode);
    const std::size_t n = m_curve ? std::min(m_curve->x_array().size(), m_curve->y_array().size()) : 0;
    if (n == 0) {
        delete node;
        return nullptr;
    }

    QSGGeometry* geometry;
    if (!node) {
        node = new QSGGeometryNode;
        geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), static_cast<int>(n));
        geometry->setLineWidth(2);
        geometry->setDrawingMode(QSGGeometry::DrawLineStrip);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        auto* material = new QSGFlatColorMaterial;
        material->setColor(m_color);
        node->setMaterial(material);
        node->setFlag(QSGNode::OwnsMaterial);
        node->markDirty(QSGNode::DirtyMaterial);
    } else {
        geometry = node->geometry();
        if (geometry->vertexCount() != static_cast<int>(n))
            geometry->allocate(static_cast<int>(n));
        auto* material = static_cast<QSGFlatColorMaterial*>(node->material());
        if (material->color() != m_color) {
            material->setColor(m_color);
            node->markDirty(QSGNode::DirtyMaterial);
        }
    }

    const double w = width();
    const double h = height();
    const double* x = m_curve->x_array().data();
    const double* y = m_curve->y_array().data();
    QSGGeometry::Point2D* v = geometry->vertexDataAsPoint2D();
    for (std::size_t i = 0; i < n; ++i) {
        v[i].x = static_cast<float>(x[i] * w);
        v[i].y = static_cast<float>(y[i] * h);
    }
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

}  // namespace veltrane::plotting
