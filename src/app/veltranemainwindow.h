#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <QMainWindow>
#include <QPointer>

#include "app/exceptionhandler.h"
#include "app/pacedquickview.h"
#include "app/settingsdialog.h"
#include "app/shortcuts.h"
#include "app/tickstatistics.h"
#include "core/array2d.h"
#include "docks/dockhost.h"

class QMessageBox;
class QQmlEngine;
class QQuickItem;
class QSettings;
class QTimer;

namespace veltrane::audio {
class AudioBuffer;
class FileInput;
class FileRecorder;
}  // namespace veltrane::audio

namespace veltrane::docks {
class DockManager;
}

namespace veltrane::views {
class Levels_Widget;
}

namespace veltrane::playback {
class Player;
class PlaybackControlWidget;
}  // namespace veltrane::playback

namespace veltrane::app {

class About_Dialog;
class MainWindowViewModel;

inline constexpr int SMOOTH_DISPLAY_TIMER_PERIOD_MS = 10;
inline constexpr int SLOW_TIMER_PERIOD_MS = 1000;

// The main window: owns the QML engine, the shared history, the timers, the
// dialogs and the main view, wires them together, switches recording and
// saves and restores the top level of the settings.
// Thread contract: GUI thread only.
class Veltrane : public QMainWindow, public docks::DockHost {
    Q_OBJECT
public:
    // `run`: the input the command line chose for this run, if any.
    explicit Veltrane(const RunInput& run = {});
    ~Veltrane() override;

    // The guarded handler of unhandled failures while the window exists.
    void excepthook(std::exception_ptr failure);

    void saveAppState();
    void restoreAppState();
    // Converts an older settings layout; also run by restoreAppState.
    static void migrateSettings(QSettings& settings);

    QQmlEngine* qml_engine = nullptr;
    audio::AudioBuffer* audiobuffer = nullptr;
    QQuickItem* main_tile_layout = nullptr;
    docks::DockManager* dockmanager = nullptr;
    views::Levels_Widget* level_widget = nullptr;

    // What the docks take from the main window.
    QWidget* hostWindow() override { return this; }
    docks::DockManager* hostDockManager() override { return dockmanager; }
    audio::AudioBuffer* hostAudioBuffer() override { return audiobuffer; }
    QQmlEngine* hostQmlEngine() override { return qml_engine; }
    QQuickItem* hostTileLayout() override { return main_tile_layout; }
    QObject* loadView(const QString& fileName, const QVariantMap& initialProperties,
                      QQuickItem* parentItem) override;
    QString fixedFontFamily() override;
    docks::ExportInfo hostExportInfo() override;

    bool recording() const;
    // Where snapshots go: the command line's folder, else the settings', else
    // the pictures folder's "Veltrane".
    QString snapshot_folder() const;
    void set_snapshot_folder_override(const QString& folder);
    bool errorDialogOpened() const { return m_guard.errorDialogOpened(); }
    PacedQuickView* quickView() const { return quick_view; }
    MainWindowViewModel* viewModel() const { return m_viewModel; }
    About_Dialog* aboutDialog() const { return about_dialog; }
    Settings_Dialog* settingsDialog() const { return settings_dialog; }
    playback::Player* playbackPlayer() const { return player; }
    // The open audio file, or null while the live input feeds the views.
    audio::FileInput* fileInput() const { return m_file.get(); }

    // Puts the file in place of the live input; on failure tells the user
    // (without blocking) and keeps the input as it was. Whether it opened.
    bool open_file(const QString& path);
    // Back to the live input, in the state it had; a non-empty `error` is
    // shown to the user.
    void close_file(const QString& error = {});
    // Writes the last `seconds` of the history (all of it when <= 0) as
    // `path`; returns the error text, empty on success.
    QString save_history(const QString& path, int format, double seconds = 0.0);
    // Records the input (the measured channels, live or from a file) to
    // `path` until stopped; returns the error text, empty once recording.
    QString start_record_to_file(const QString& path);
    // Finishes the recording; returns what the user should know (a failure,
    // frames lost), empty when the file is whole.
    QString stop_record_to_file();
    // The recording under way, or null.
    audio::FileRecorder* fileRecorder() const { return m_recorder.get(); }

public slots:
    void open_file_called();
    void save_history_called();
    void record_to_file_called();
    void settings_called();
    void about_called();
    void show_playback_changed(bool show);
    void timer_toggle();
    void timer_changed(bool recording);
    // Every view's data and image, the meters' levels, the whole window and
    // a manifest into a new folder under the snapshot folder. Gathered now,
    // encoded and written on a worker thread; then logged, a failure shown
    // without blocking, and snapshot_finished emitted.
    void snapshot_all();
    // Docks repaint, then the meters, then the new blocks arrive.
    void display_tick();

signals:
    // The folder written, or empty and why not.
    void snapshot_finished(const QString& folder, const QString& error);

public:
    // Counts the display's cost from `warmup` after now on (start-up excluded).
    void enable_statistics(std::chrono::milliseconds warmup);
    // The figures for the log; empty unless enabled.
    std::string statistics_summary() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Stops and drops the capture stream at close. Virtual so that a test
    // can make it fail.
    virtual void close_audio();

private:
    void renderer_detected(const QString& name, bool software);
    // The dialog's choice; Automatic paces only a software renderer.
    void apply_frame_rate();
    void create_shortcuts();
    void run_shortcut(ShortcutAction action);
    void start_recording();
    void stop_recording();
    // Fits the restored window into the available area of its screen.
    void fit_to_screen();
    // Logs every failed save; tells the user once, without blocking.
    void report_unwritable_settings(const QString& path);
    // A message for the user that needs no answer (the dock limit).
    void show_notice(const QString& text);
    // A failure the user must read, without blocking.
    void show_warning(const QString& title, const QString& text);
    void update_file_transport();
    void record_block(const veltrane::Array2D& block);
    // The recording's state for the toolbar; stops a recording that failed.
    void update_record_status();

    std::shared_ptr<spdlog::logger> m_logger;
    // At most one failure notice at a time; its flag is errorDialogOpened.
    GuardedExceptionHandler m_guard;
    // Installed for the window's lifetime; a throwing constructor puts the
    // default handler back while unwinding.
    ScopedExceptHook m_hook;
    playback::Player* player = nullptr;
    QTimer* display_timer = nullptr;
    QTimer* slow_timer = nullptr;
    MainWindowViewModel* m_viewModel = nullptr;
    About_Dialog* about_dialog = nullptr;
    Settings_Dialog* settings_dialog = nullptr;
    PacedQuickView* quick_view = nullptr;
    QWidget* quick_container = nullptr;
    playback::PlaybackControlWidget* playback_widget = nullptr;
    bool m_closed = false;
    // Construction finished: before that a close saves nothing (nothing was
    // restored yet, so saving would overwrite the stored settings).
    bool m_constructed = false;
    bool m_settingsErrorShown = false;
    QPointer<QWidget> m_settingsErrorBox;
    QPointer<QMessageBox> m_notice;
    QString m_snapshotFolderOverride;
    std::unique_ptr<TickStatistics> m_tick_stats;
    std::unique_ptr<audio::FileInput> m_file;
    std::unique_ptr<audio::FileRecorder> m_recorder;
    // Dropped frames of the recording already logged.
    std::int64_t m_recordDroppedLogged = 0;
    // The live capture was recording when the file opened.
    bool m_liveWasRecording = false;
    QPointer<QMessageBox> m_warning;
    // Drawing at full speed: only every this many ticks.
    int m_fullSpeedTick = 0;
};

}  // namespace veltrane::app
