#include "docks/dock.h"

#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QWidget>

#include "audio/audiobuffer.h"
#include "core/error.h"
#include "core/log.h"
#include "docks/audiowidget.h"
#include "docks/controlbar_viewmodel.h"
#include "docks/dockhost.h"
#include "docks/dockmanager.h"
#include "docks/placeholderwidget.h"
#include "docks/widgetregistry.h"

namespace veltrane::docks {

namespace {
// Out of the visual tree now, deleted once the current event is handled.
void discard(QQuickItem* item) {
    if (!item)
        return;
    item->setParentItem(nullptr);
    item->deleteLater();
}
}  // namespace

Dock::Dock(DockHost* dockHost, const QString& name, QQmlEngine* engine, std::optional<int> id)
    : QObject(dockHost->hostWindow()),
      host(dockHost),
      dockmanager(dockHost->hostDockManager()),
      audiobuffer(dockHost->hostAudioBuffer()),
      qml_engine(engine),
      logger(logging::get("veltrane.dock")) {
    setObjectName(name);

    controlbar_viewmodel = new ControlBarViewModel(this);
    connect(controlbar_viewmodel, &ControlBarViewModel::indexChanged, this, &Dock::indexChanged);
    connect(controlbar_viewmodel, &ControlBarViewModel::settingsClicked, this, [this] { settings_slot(false); });
    connect(controlbar_viewmodel, &ControlBarViewModel::movePreviousClicked, this, &Dock::movePrevious);
    connect(controlbar_viewmodel, &ControlBarViewModel::moveNextClicked, this, &Dock::moveNext);
    connect(controlbar_viewmodel, &ControlBarViewModel::closeClicked, this, &Dock::closeClicked);

    dock_qml = qobject_cast<QQuickItem*>(host->loadView("Dock.qml", {}, host->hostTileLayout()));
    if (!dock_qml)
        throw Error("QML error(s): Dock.qml is not an item");
    auto* controlbar = qobject_cast<QQuickItem*>(
        host->loadView("ControlBar.qml", {{"viewModel", QVariant::fromValue<QObject*>(controlbar_viewmodel)}}, nullptr));

    auto* controlbar_container = dock_qml->findChild<QQuickItem*>("control_bar_container");
    if (!controlbar_container) {
        delete controlbar;
        discard(dock_qml);
        throw Error("Control bar container not found in Dock.qml");
    }
    if (controlbar) {
        // Deleted with the dock view rather than kept by the engine.
        controlbar->setParent(dock_qml);
        controlbar->setParentItem(controlbar_container);
        QQmlProperty(controlbar, "anchors.fill").write(QVariant::fromValue(controlbar_container));
    }

    audio_widget_container = dock_qml->findChild<QQuickItem*>("audio_widget_container");
    if (!audio_widget_container) {
        discard(dock_qml);
        throw Error("Audio widget container not found in Dock.qml");
    }

    widget_select(id.value_or(widgetIds().front()));
}

Dock::~Dock() = default;

void Dock::closeClicked() { dockmanager->close_dock(this); }
void Dock::movePrevious() { dockmanager->movePrevious(this); }
void Dock::moveNext() { dockmanager->moveNext(this); }

void Dock::indexChanged(int index) {
    const auto ids = widgetIds();
    widget_select(index >= 0 && index < static_cast<int>(ids.size()) ? ids[index] : ids.front());
}

void Dock::widget_select(int id) {
    if (widgetId && *widgetId == id)
        return;

    discard(audio_widget_qml);
    audio_widget_qml = nullptr;

    if (audiowidget) {
        auto remembered = std::make_shared<RememberedSettings>();
        audiowidget->saveState(*remembered);
        dockmanager->last_settings[*widgetId] = remembered;
        release_widget();
    }

    if (!isWidgetId(id))
        id = widgetIds().front();
    widgetId = id;

    const WidgetEntry& entry = getWidgetById(id);
    QObject* parent = host->hostWindow();
    AudioWidget* widget = entry.factory ? entry.factory(parent) : new PlaceholderWidget(parent, entry.Name);
    audiowidget = widget;

    const QVariantMap properties{{"fixedFont", host->fixedFontFamily()},
                                 {"viewModel", QVariant::fromValue<QObject*>(widget->view_model())}};
    widget->set_buffer(audiobuffer);
    if (audiobuffer)
        connect(audiobuffer, &audio::AudioBuffer::new_data_available, widget, &AudioWidget::handle_new_data);

    if (auto it = dockmanager->last_settings.find(id); it != dockmanager->last_settings.end())
        widget->restoreState(*it->second);

    audio_widget_qml = qobject_cast<QQuickItem*>(host->loadView(widget->qml_file_name(), properties, audio_widget_container));
    if (audio_widget_qml)
        QQmlProperty(audio_widget_qml, "anchors.fill").write(QVariant::fromValue(audio_widget_container.data()));

    controlbar_viewmodel->setCurrentIndex(widgetIndex(id));
}

void Dock::settings_slot(bool checked) {
    if (audiowidget)
        audiowidget->settings_called(checked);
}

void Dock::canvasUpdate() {
    if (audiowidget)
        audiowidget->canvasUpdate();
}

void Dock::pause() {
    if (audiowidget)
        audiowidget->pause();
}

void Dock::restart() {
    if (audiowidget)
        audiowidget->restart();
}

void Dock::saveState(SettingsStore& settings) {
    settings.setValue("type", widgetId.value_or(0));
    if (audiowidget)
        audiowidget->saveState(settings);
}

void Dock::restoreState(const SettingsStore& settings) {
    if (audiowidget)
        audiowidget->restoreState(settings);
}

void Dock::cleanup() {
    discard(dock_qml);
    dock_qml = nullptr;
    discard(audio_widget_qml);
    audio_widget_qml = nullptr;
    if (audiowidget)
        release_widget();
}

void Dock::release_widget() {
    // No more blocks for a widget on its way out.
    if (audiobuffer)
        disconnect(audiobuffer, nullptr, audiowidget, nullptr);
    audiowidget->cleanup();
    audiowidget->deleteLater();
    audiowidget = nullptr;
}

}  // namespace veltrane::docks
