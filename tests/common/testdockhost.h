#pragma once

#include <QQmlEngine>
#include <QQuickItem>
#include <QWidget>

#include "audio/audiobuffer.h"
#include "docks/dockhost.h"
#include "docks/dockmanager.h"
#include "docks/tilelayout.h"
#include "docks/viewloader.h"
#include "version.h"

namespace veltrane::test {

// What docks need from a main window, without the window's audio device:
// a plain widget (its visibility gates repainting), an engine loading the
// real view files (from `viewDirectory`, the source tree unless a test
// points it elsewhere), a history and a tile layout with its dock manager.
class TestDockHost : public docks::DockHost {
public:
    TestDockHost() : layout(new docks::TileLayout), manager(new docks::DockManager(this, layout)) {
        layout->setSize({800, 600});
    }
    ~TestDockHost() override {
        delete layout;
        delete manager;
    }
    QWidget* hostWindow() override { return &window; }
    docks::DockManager* hostDockManager() override { return manager; }
    audio::AudioBuffer* hostAudioBuffer() override { return &buffer; }
    QQmlEngine* hostQmlEngine() override { return &engine; }
    QQuickItem* hostTileLayout() override { return layout; }
    QObject* loadView(const QString& fileName, const QVariantMap& properties, QQuickItem* parent) override {
        return docks::load_view(engine, QUrl::fromLocalFile(viewDirectory + "/" + fileName), properties,
                                parent);
    }
    QString fixedFontFamily() override { return "monospace"; }

    QString viewDirectory = QString::fromUtf8(kSourceDir) + "/src/qml";
    QWidget window;
    QQmlEngine engine;
    audio::AudioBuffer buffer;
    docks::TileLayout* layout;
    docks::DockManager* manager;
};

}  // namespace veltrane::test
