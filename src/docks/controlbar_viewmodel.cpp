/*
 * setCurrentIndex emits indexChanged only when the index differs. widgetNames reads the registry
 * afresh on each call.
 */
#include "docks/controlbar_viewmodel.h"

#include <QStringList>

#include "core/property.h"
#include "docks/widgetregistry.h"

namespace veltrane::docks {

void ControlBarViewModel::setCurrentIndex(int index) {
    set_if_changed(m_currentIndex, index, [&] { emit indexChanged(index); });
}

QStringList ControlBarViewModel::widgetNames() const {
    QStringList names;
    for (const auto& entry : widget_registry())
        names << entry.Name;
    return names;
}

}  // namespace veltrane::docks
