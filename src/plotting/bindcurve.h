#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace veltrane::plotting {

// The curve setter of the plot items: points `member` at `curve` and moves the
// item's repaint from the old curve's data_changed to the new one's. Returns
// whether the curve changed, so the caller emits its notify signal.
template <class Model>
bool bind_curve(QQuickItem& item, QPointer<Model>& member, Model* curve) {
    if (curve == member)
        return false;
    if (member)
        QObject::disconnect(member, &Model::data_changed, &item, &QQuickItem::update);
    member = curve;
    if (member)
        QObject::connect(member, &Model::data_changed, &item, &QQuickItem::update);
    item.update();
    return true;
}

}  // namespace veltrane::plotting
