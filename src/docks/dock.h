#pragma once

#include <optional>
#include <string>

#include <spdlog/logger.h>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "core/settingsstore.h"
#include "docks/audiowidget.h"

class QQmlEngine;
class QQuickItem;

namespace veltrane::audio {
class AudioBuffer;
}

namespace veltrane::docks {

class ControlBarViewModel;
class DockHost;
class DockManager;

// One tile of the main area: the dock view in the tile layout, its control
// bar, and the analysis widget currently selected with that widget's view.
// The object name is the dock's name and its group in the settings store.
// GUI thread only.
class Dock : public QObject {
    Q_OBJECT
public:
    // Without a widget id the first registry entry is shown. Throws when a
    // view file is faulty or lacks its containers, leaving nothing behind.
    Dock(DockHost* host, const QString& name, QQmlEngine* engine, std::optional<int> widgetId = std::nullopt);
    ~Dock() override;

    // Writes `type`, then the widget's own keys.
    void saveState(SettingsStore& settings);
    void restoreState(const SettingsStore& settings);
    // Takes the views off the screen and releases the widget.
    void cleanup();
    // The same at once, for the program's end, when no event loop may run
    // again to delete anything later: the views are deleted first (they bind
    // to the widget's view model), then the widget is cleaned up (the
    // generator fades out there) and deleted. Never throws: a failing
    // cleanup is logged and the rest still comes down.
    void take_down();

    DockHost* host = nullptr;
    DockManager* dockmanager = nullptr;
    audio::AudioBuffer* audiobuffer = nullptr;
    QQmlEngine* qml_engine = nullptr;
    ControlBarViewModel* controlbar_viewmodel = nullptr;
    QPointer<QQuickItem> dock_qml;
    QPointer<QQuickItem> audio_widget_container;
    std::optional<int> widgetId;
    QPointer<AudioWidget> audiowidget;
    QPointer<QQuickItem> audio_widget_qml;

    // The current view's data as CSV; empty when it has none to give.
    std::string export_csv() const;
    // What that data is: "dock" (the name), then the view's own facts.
    ExportInfo export_info() const;
    // The file "Export data" writes: the host's and the dock's facts as
    // comment lines, then the CSV; empty when there is no data.
    std::string export_file_text() const;
    // The current view as shown, at its on-screen size.
    QImage view_image() const;

    // Replaces the widget, all or nothing: when the new widget or its view
    // cannot be built, it throws and the dock stays as it was.
    void widget_select(int id);

public slots:
    // The control bar's entry points: a failure goes to the process-wide
    // handler, never back into QML.
    void closeClicked();
    void movePrevious();
    void moveNext();
    // Selects the registry entry at `index`; outside the table, the first.
    void indexChanged(int index);
    void settings_slot(bool checked);
    void canvasUpdate();
    void pause();
    void restart();
    // Ask where, then write; a failure is logged and shown, nothing partial stays.
    void export_data_clicked();
    void save_image_clicked();
    // The current widget's action at `index` of its actions().
    void view_action_triggered(int index);

private:
    void report_export_failure(const std::exception& e);
    void release_widget(AudioWidget* widget);

    std::shared_ptr<spdlog::logger> m_logger;
};

}  // namespace veltrane::docks
