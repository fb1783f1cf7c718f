/*
 * Each entry point QML calls wraps its work in guarded. A failure in whatever the emitted signal
 * starts, such as a widget switch or a close, then goes to the process-wide handler instead of
 * unwinding into the QML engine. The setters emit their change signal only when the value differs.
 */
#include "docks/controlbarviewmodel.h"

#include <QStringList>

#include "core/guard.h"
#include "core/property.h"
#include "docks/widgetregistry.h"

namespace veltrane::docks {

void ControlBarViewModel::setCurrentIndex(int index) {
    // A receiver connected directly runs inside emit, so its failure is caught by this guard.
    guarded([&] { set_if_changed(m_currentIndex, index, [&] { emit indexChanged(index); }); });
}

void ControlBarViewModel::onSettingsClicked() {
    guarded([&] { emit settingsClicked(); });
}

void ControlBarViewModel::onMovePreviousClicked() {
    guarded([&] { emit movePreviousClicked(); });
}

void ControlBarViewModel::onMoveNextClicked() {
    guarded([&] { emit moveNextClicked(); });
}

void ControlBarViewModel::onCloseClicked() {
    guarded([&] { emit closeClicked(); });
}

void ControlBarViewModel::onExportDataClicked() {
    guarded([&] { emit exportDataClicked(); });
}

void ControlBarViewModel::onSaveImageClicked() {
    guarded([&] { emit saveImageClicked(); });
}

void ControlBarViewModel::onViewActionTriggered(int index) {
    // index is passed on unchecked; the receiver checks it against its own action list.
    guarded([&] { emit viewActionTriggered(index); });
}

void ControlBarViewModel::setViewActions(const QList<QObject*>& actions) {
    // QList equality compares the pointers in order, so setting the same actions again emits
    // nothing.
    set_if_changed(m_viewActions, actions, [&] { emit viewActionsChanged(); });
}

void ControlBarViewModel::setCanExportData(bool can) {
    set_if_changed(m_canExportData, can, [&] { emit canExportDataChanged(); });
}

QStringList ControlBarViewModel::widgetNames() const {
    QStringList names;
    for (const auto& entry : widget_registry())
        names << entry.Name;
    return names;
}

}  // namespace veltrane::docks
