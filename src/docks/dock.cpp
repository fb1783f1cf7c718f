/*
 * A dock is one tile: it loads Dock.qml and the control bar, and hosts one analysis widget at a
 * time, chosen by registry id. Control bar signals arrive on the dock's slots. widget_select
 * builds the new widget and its view in full before swapping them in. It keeps the leaving
 * widget's settings in the dock manager's last_settings by id, and a later selection of that id
 * restores them. Exports put host, dock and widget facts as comment lines ahead of the widget's
 * CSV. cleanup defers deletion; take_down deletes at once.
 */
#include "docks/dock.h"

#include <utility>

#include <QAction>
#include <QMessageBox>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QWidget>

#include "audio/audiobuffer.h"
#include "core/error.h"
#include "core/log.h"
#include "docks/audiowidget.h"
#include "docks/controlbarviewmodel.h"
#include "docks/dockhost.h"
#include "docks/dockmanager.h"
#include "docks/export.h"
#include "docks/placeholderwidget.h"
#include "docks/widgetregistry.h"

namespace veltrane::docks {

namespace {
// Out of the visual tree now, deleted once the current event is handled.
void discard(QQuickItem* item) {
    // Null is accepted, so cleanup paths can call this without checking.
    if (!item)
        return;
    item->setParentItem(nullptr);
    item->deleteLater();
}
}  // namespace

// Parented to the host window. Without an id the registry's first id is shown. Any failure
// discards the dock view and reaches the caller.
Dock::Dock(DockHost* dockHost, const QString& name, QQmlEngine* engine, std::optional<int> id)
    : QObject(dockHost->hostWindow()),
      host(dockHost),
      dockmanager(dockHost->hostDockManager()),
      audiobuffer(dockHost->hostAudioBuffer()),
      qml_engine(engine),
      m_logger(logging::get("veltrane.dock")) {
    setObjectName(name);

    controlbar_viewmodel = new ControlBarViewModel(this);
    connect(controlbar_viewmodel, &ControlBarViewModel::indexChanged, this, &Dock::indexChanged);
    connect(controlbar_viewmodel, &ControlBarViewModel::settingsClicked, this,
            [this] { settings_slot(false); });
    connect(controlbar_viewmodel, &ControlBarViewModel::movePreviousClicked, this, &Dock::movePrevious);
    connect(controlbar_viewmodel, &ControlBarViewModel::moveNextClicked, this, &Dock::moveNext);
    connect(controlbar_viewmodel, &ControlBarViewModel::closeClicked, this, &Dock::closeClicked);
    connect(controlbar_viewmodel, &ControlBarViewModel::exportDataClicked, this, &Dock::export_data_clicked);
    connect(controlbar_viewmodel, &ControlBarViewModel::saveImageClicked, this, &Dock::save_image_clicked);
    connect(controlbar_viewmodel, &ControlBarViewModel::viewActionTriggered, this,
            &Dock::view_action_triggered);

    // All or nothing: a dock that cannot be built leaves no tile behind.
    try {
        dock_qml = qobject_cast<QQuickItem*>(host->loadView("Dock.qml", {}, host->hostTileLayout()));
        if (!dock_qml)
            throw Error("QML error(s): Dock.qml is not an item");
        auto* controlbar = host->loadView(
            "ControlBar.qml", {{"viewModel", QVariant::fromValue<QObject*>(controlbar_viewmodel)}}, nullptr);
        // Deleted with the dock view rather than kept by the engine.
        controlbar->setParent(dock_qml);

        auto* controlbar_container = dock_qml->findChild<QQuickItem*>("control_bar_container");
        if (!controlbar_container)
            throw Error("Control bar container not found in Dock.qml");
        if (auto* item = qobject_cast<QQuickItem*>(controlbar)) {
            item->setParentItem(controlbar_container);
            // Written through QQmlProperty so the control bar follows the container's size.
            QQmlProperty(item, "anchors.fill").write(QVariant::fromValue(controlbar_container));
        }

        audio_widget_container = dock_qml->findChild<QQuickItem*>("audio_widget_container");
        if (!audio_widget_container)
            throw Error("Audio widget container not found in Dock.qml");

        // Runs only once both containers are found, since widget_select loads the view into
        // audio_widget_container; its exceptions also reach the catch below.
        widget_select(id.value_or(widgetIds().front()));
    } catch (...) {
        // Takes the control bar with it, since the control bar was parented to dock_qml above.
        discard(dock_qml);
        throw;
    }
}

Dock::~Dock() = default;

// The control bar's entry points, which QML calls, guard these slots.
void Dock::closeClicked() {
    dockmanager->close_dock(this);
}

void Dock::movePrevious() {
    dockmanager->movePrevious(this);
}

void Dock::moveNext() {
    dockmanager->moveNext(this);
}

void Dock::indexChanged(int index) {
    const auto ids = widgetIds();
    // An out-of-range index, e.g. -1 from an empty selector, falls back to the first id instead of
    // reading past ids.
    widget_select(index >= 0 && index < static_cast<int>(ids.size()) ? ids[index] : ids.front());
}

namespace {
// A widget and its view under construction; what is still held here when
// it goes out of scope is taken down again.
struct Candidate {
    AudioWidget* widget = nullptr;
    QQuickItem* view = nullptr;
    ~Candidate() {
        // The view first: it binds to the widget's view model.
        if (view) {
            view->setParentItem(nullptr);
            // Deleted at once rather than deferred: it was never swapped in.
            delete view;
        }
        delete widget;
    }
};
}  // namespace

void Dock::widget_select(int id) {
    // An id that names no registry entry falls back to the first one.
    if (!isWidgetId(id))
        id = widgetIds().front();
    // Selecting the widget already shown does nothing, so its state is not rebuilt.
    if (widgetId && *widgetId == id)
        return;

    // All or nothing: the new widget and its view are built completely while
    // the current ones stand; only then are the two swapped. A failure on
    // the way leaves the dock, the selector and the remembered settings as
    // they were.
    try {
        std::shared_ptr<RememberedSettings> leaving;
        if (audiowidget) {
            // Taken before the new widget is built, but stored in last_settings only after the
            // swap succeeds.
            leaving = std::make_shared<RememberedSettings>();
            audiowidget->saveState(*leaving);
        }

        Candidate next;
        const WidgetEntry& entry = getWidgetById(id);
        QObject* parent = host->hostWindow();
        // A registry entry without a factory gets a PlaceholderWidget showing the entry's name.
        next.widget = entry.factory ? entry.factory(parent) : new PlaceholderWidget(parent, entry.Name);
        const QVariantMap properties{{"fixedFont", host->fixedFontFamily()},
                                     {"viewModel", QVariant::fromValue<QObject*>(next.widget->view_model())}};
        next.widget->set_buffer(audiobuffer);
        // Restored before the view is loaded, so the view is created against the restored state.
        if (auto it = dockmanager->last_settings.find(id); it != dockmanager->last_settings.end())
            next.widget->restoreState(*it->second);
        const QString fileName = next.widget->qml_file_name();
        QObject* view = host->loadView(fileName, properties, audio_widget_container);
        next.view = qobject_cast<QQuickItem*>(view);
        if (!next.view) {
            // The loaded object is not an item, and Candidate only owns a QQuickItem, so it is
            // deleted here.
            delete view;
            throw Error(QStringLiteral("QML error(s): %1 is not an item").arg(fileName).toStdString());
        }
        QQmlProperty(next.view, "anchors.fill").write(QVariant::fromValue(audio_widget_container.data()));

        // The swap; nothing below fails but the leaving widget's cleanup.
        discard(audio_widget_qml);
        audio_widget_qml = std::exchange(next.view, nullptr);
        AudioWidget* previous = audiowidget;
        audiowidget = std::exchange(next.widget, nullptr);
        // Only the new widget is connected; release_widget disconnects the old one.
        if (audiobuffer)
            connect(audiobuffer, &audio::AudioBuffer::new_data_available, audiowidget.data(),
                    &AudioWidget::handle_new_data);
        if (leaving)
            dockmanager->last_settings[*widgetId] = leaving;
        widgetId = id;
        // widgetId is already set, so any indexChanged this emits re-enters widget_select and
        // returns at the equal-id check.
        controlbar_viewmodel->setCurrentIndex(widgetIndex(id));
        controlbar_viewmodel->setCanExportData(audiowidget->exports_data());
        const QList<QAction*> actions = audiowidget->actions();
        controlbar_viewmodel->setViewActions(QList<QObject*>(actions.begin(), actions.end()));
        if (previous)
            release_widget(previous);
    } catch (...) {
        // The selector may already show the entry that failed.
        if (widgetId)
            controlbar_viewmodel->setCurrentIndex(widgetIndex(*widgetId));
        throw;
    }
}

std::string Dock::export_csv() const {
    // Empty when there is no widget or it has no data to give.
    return audiowidget && audiowidget->exports_data() ? audiowidget->export_csv() : std::string();
}

ExportInfo Dock::export_info() const {
    // The dock's name comes first, followed by the widget's facts beginning with "view".
    ExportInfo info{{QStringLiteral("dock"), objectName()}};
    if (audiowidget && audiowidget->exports_data()) {
        const ExportInfo view = audiowidget->export_info();
        info.insert(info.end(), view.begin(), view.end());
    }
    return info;
}

std::string Dock::export_file_text() const {
    const std::string csv = export_csv();
    // No CSV means no file text at all, so export_data_clicked returns before asking for a path.
    if (csv.empty())
        return {};
    ExportInfo info = host->hostExportInfo();
    const ExportInfo own = export_info();
    info.insert(info.end(), own.begin(), own.end());
    // Host facts first, then the dock's, then the widget's, all as comment lines above the CSV.
    return comment_lines(info) + csv;
}

QImage Dock::view_image() const {
    // Grabs only the widget container, so the control bar is not in the image.
    return grab_item(audio_widget_container);
}

void Dock::export_data_clicked() {
    const std::string csv = export_file_text();
    if (csv.empty())
        return;
    const QString path =
        ask_save_path(host->hostWindow(), QStringLiteral("Export data"), objectName() + ".csv",
                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    // An empty path ends the export without writing anything.
    if (path.isEmpty())
        return;
    try {
        write_file(path, QByteArray::fromStdString(csv));
        m_logger->info("Data of {} exported to {}", objectName().toStdString(), path.toStdString());
    } catch (const std::exception& e) {
        // A write failure is logged and shown in a warning box; it is not passed on.
        report_export_failure(e);
    }
}

void Dock::save_image_clicked() {
    // Grabbed before the dialog covers it.
    const QImage image = view_image();
    const QString path =
        ask_save_path(host->hostWindow(), QStringLiteral("Save image"), objectName() + ".png",
                      QStringLiteral("PNG images (*.png);;All files (*)"));
    if (path.isEmpty())
        return;
    try {
        write_png(path, image);
        m_logger->info("Image of {} saved to {}", objectName().toStdString(), path.toStdString());
    } catch (const std::exception& e) {
        report_export_failure(e);
    }
}

void Dock::view_action_triggered(int index) {
    if (!audiowidget)
        return;
    const QList<QAction*> actions = audiowidget->actions();
    // index comes from QML and is checked here; a disabled action is not triggered.
    if (index >= 0 && index < actions.size() && actions[index]->isEnabled())
        actions[index]->trigger();
}

void Dock::report_export_failure(const std::exception& e) {
    m_logger->error("{}", e.what());
    QMessageBox::warning(host->hostWindow(), QStringLiteral("Export failed"), QString::fromUtf8(e.what()));
}

void Dock::settings_slot(bool checked) {
    // checked is passed on as given; the constructor's connection always passes false.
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
    // 0 when no widget was ever selected.
    settings.setValue("type", widgetId.value_or(0));
    if (audiowidget)
        audiowidget->saveState(settings);
}

void Dock::restoreState(const SettingsStore& settings) {
    if (audiowidget)
        audiowidget->restoreState(settings);
}

// Deletion is deferred. The pointers are cleared so later calls such as canvasUpdate or an export
// find no widget.
void Dock::cleanup() {
    discard(dock_qml);
    dock_qml = nullptr;
    discard(audio_widget_qml);
    audio_widget_qml = nullptr;
    if (audiowidget)
        release_widget(std::exchange(audiowidget, nullptr));
}

void Dock::take_down() {
    // Unlike cleanup, this deletes at once; each pointer is cleared before its item is deleted.
    const auto destroy = [](QPointer<QQuickItem>& item) {
        if (QQuickItem* i = item.data()) {
            item = nullptr;
            i->setParentItem(nullptr);
            delete i;
        }
    };
    destroy(audio_widget_qml);
    // The control bar's view goes with the dock's view.
    destroy(dock_qml);
    AudioWidget* widget = std::exchange(audiowidget, nullptr);
    if (!widget)
        return;
    if (audiobuffer)
        disconnect(audiobuffer, nullptr, widget, nullptr);
    // A failing cleanup is only logged; the widget is still deleted below.
    try {
        widget->cleanup();
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Could not clean up the view of " + objectName().toStdString(), e);
    } catch (...) {
        m_logger->error("Could not clean up the view of {}: {}", objectName().toStdString(),
                        logging::describe_current_exception());
    }
    delete widget;
}

void Dock::release_widget(AudioWidget* widget) {
    // No more blocks for a widget on its way out. Its deletion is scheduled
    // after its view's, so its view model outlives the view bound to it, and
    // before its cleanup, so a failing cleanup cannot leave it behind.
    if (audiobuffer)
        disconnect(audiobuffer, nullptr, widget, nullptr);
    widget->deleteLater();
    widget->cleanup();
}

}  // namespace veltrane::docks
