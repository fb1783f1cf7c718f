#pragma once

#include <QString>
#include <QVariantMap>

#include "docks/audiowidget.h"

class QObject;
class QQmlEngine;
class QQuickItem;
class QWidget;

namespace veltrane::audio {
class AudioBuffer;
}

namespace veltrane::docks {

class DockManager;

// What docks take from the main window. Everything here must exist before
// the first dock is created.
class DockHost {
public:
    virtual ~DockHost() = default;

    // Parent of every dock and widget (and of the widgets' dialogs); its
    // visibility gates repainting.
    virtual QWidget* hostWindow() = 0;
    virtual DockManager* hostDockManager() = 0;
    virtual audio::AudioBuffer* hostAudioBuffer() = 0;
    virtual QQmlEngine* hostQmlEngine() = 0;
    virtual QQuickItem* hostTileLayout() = 0;

    // Loads a view file through the shared engine, creates it with the
    // initial properties, gives the engine ownership and puts it under
    // `parentItem`. Throws "QML error(s): %s" on a faulty file.
    virtual QObject* loadView(const QString& fileName, const QVariantMap& initialProperties,
                              QQuickItem* parentItem) = 0;
    virtual QString fixedFontFamily() = 0;
    // The program's facts that head every single export (version, device,
    // channel mode, sample rate, time).
    virtual ExportInfo hostExportInfo() { return {}; }
};

}  // namespace veltrane::docks
