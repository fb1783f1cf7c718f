/*
 * Registers the QML types of module Veltrane 1.0 once per process; a static flag turns every later
 * call into a no-op. The module registrations come first. Then the app's own view models, the dock
 * types and the widgets are registered. The Store singleton is registered last.
 */
#include "app/qmlregistration.h"

#include <QQmlEngine>

#include "app/mainwindowviewmodel.h"
#include "app/store.h"
#include "docks/qmltypes.h"
#include "playback/filetransportviewmodel.h"
#include "playback/playbackcontrolviewmodel.h"
#include "plotting/qmltypes.h"
#include "views/generator/registration.h"
#include "views/registration.h"

namespace veltrane::app {

void register_qml_types() {
    static bool done = false;
    if (done)
        return;
    // Set before any registration, so a second call returns even if a registration below throws.
    done = true;

    // Each module registers its own types; new modules add one line here.
    plotting::registerQmlTypes();
    views::registerQmlTypes();
    generators::registerQmlTypes();
    qmlRegisterType<MainWindowViewModel>("Veltrane", 1, 0, "MainWindowViewModel");
    qmlRegisterType<MainToolbarViewModel>("Veltrane", 1, 0, "MainToolbarViewModel");
    qmlRegisterType<playback::PlaybackControlViewModel>("Veltrane", 1, 0, "PlaybackControlViewModel");
    qmlRegisterType<playback::FileTransportViewModel>("Veltrane", 1, 0, "FileTransportViewModel");
    docks::registerQmlTypes();
    views::registerWidgets();
    generators::registerWidgets();
    qmlRegisterSingletonType<Store>("Veltrane", 1, 0, "Store", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QObject* store = GetStore();
        // The singleton from GetStore stays owned by C++, so the QML engine does not delete it
        // when it is torn down.
        QQmlEngine::setObjectOwnership(store, QQmlEngine::CppOwnership);
        return store;
    });
}

}  // namespace veltrane::app
