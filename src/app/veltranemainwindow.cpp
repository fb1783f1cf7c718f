/*
 * Builds and runs the main window. The constructor wires the audio backend, buffer, player, level
 * meters, docks, timers, toolbar and file transport together, then restores the saved state and
 * starts the display. Each tick of the display timer draws the docks and meters and pulls audio,
 * either from the live backend or from an opened file whose clock then overrides the backend's.
 * Opening a file pauses the live input and remembers whether it was running; closing the file puts
 * that back. Closing the window saves the settings before the docks and audio come down. Snapshots
 * are gathered here and written on a worker thread.
 */
#include "app/veltranemainwindow.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMimeData>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "app/aboutdialog.h"
#include "app/application.h"
#include "app/interrupt.h"
#include "app/mainwindowviewmodel.h"
#include "app/qmlregistration.h"
#include "app/qmltools.h"
#include "app/resources.h"
#include "app/settingsdialog.h"
#include "app/snapshot.h"
#include "app/store.h"
#include "audio/audiobackend.h"
#include "audio/audiobuffer.h"
#include "audio/audiofilewriter.h"
#include "audio/calibration.h"
#include "audio/fileinput.h"
#include "audio/filerecorder.h"
#include "core/constants.h"
#include "core/error.h"
#include "core/log.h"
#include "core/programsettings.h"
#include "core/settingsstore.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "docks/export.h"
#include "playback/playbackcontrolwidget.h"
#include "playback/player.h"
#include "views/levels/levelswidget.h"

namespace veltrane::app {

namespace {
// A missing or non-numeric value reads as 0, which migrateSettings treats as a dock without a
// type.
int read_int(const QSettings& settings, const QString& key) {
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? value : 0;
}

constexpr QSize kMinimumViewSize(360, 300);

// `r` made no larger than `area` and moved inside it.
QRect fit_into(QRect r, const QRect& area) {
    // Example: a 2000 x 1200 rectangle at (-50, 40) in a 1920 x 1040 area at the origin becomes
    // 1920 x 1040 at (0, 0). The size is bounded first so that the lower bound of each clamp below
    // never exceeds its upper bound.
    r.setSize(r.size().boundedTo(area.size()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}
}  // namespace

// Order matters here. The engine exists before the QML types are registered and the view loads.
// The view must expose main_tile_layout before the dock manager is built on it. Every connection
// is made before the state is restored and the display starts.
Veltrane::Veltrane(const RunInput& run)
    : QMainWindow(nullptr),
      m_logger(logging::get("veltrane.mainwindow")),
      m_guard([this] {
          // Ctrl+C in the terminal: the normal close sequence, then status 0.
          close();
          // close runs closeEvent synchronously, so the settings are saved and the docks and audio
          // are down before the exit status is requested.
          request_exit(0);
      }),
      m_hook([this](std::exception_ptr e) { excepthook(e); }) {
    init_resources();

    Store* store = GetStore();
    // Parented to the never-deleted store, not to this window, so the engine outlives the window.
    qml_engine = new QQmlEngine(store);
    register_qml_types();

    setObjectName("MainWindow");
    resize(869, 573);
    setWindowIcon(QIcon(":/images-src/window-icon.svg"));
    setWindowTitle("Veltrane");

    // Receives the backend's blocks and passes them on to the player, the level meters and the
    // file recorder, which are connected below.
    audiobuffer = new audio::AudioBuffer(this);
    auto& backend = audio::AudioBackend::instance();
    connect(&backend, &audio::AudioBackend::new_data_available, audiobuffer,
            &audio::AudioBuffer::handle_new_data);
    // Levels follow the calibration of the device and channels in use.
    auto follow_input = [&backend] {
        audio::Calibration::instance().set_active_input(backend.current_device_name(),
                                                        backend.current_channels());
    };
    connect(&backend, &audio::AudioBackend::input_changed, this, follow_input);
    // Called once now so the calibration matches the input already open, not only later changes.
    follow_input();

    player = new playback::Player(this);
    connect(audiobuffer, &audio::AudioBuffer::new_data_available, player, &playback::Player::handle_new_data);

    display_timer = new QTimer(this);
    display_timer->setInterval(SMOOTH_DISPLAY_TIMER_PERIOD_MS);
    slow_timer = new QTimer(this);
    slow_timer->setInterval(SLOW_TIMER_PERIOD_MS);

    // Owned by the engine, so it lives as long as the QML that binds to it.
    m_viewModel = new MainWindowViewModel(qml_engine);

    about_dialog = new About_Dialog(this, slow_timer);
    // With no input device, this tells the user and ends the process.
    settings_dialog = new Settings_Dialog(this, m_viewModel->toolbar_view_model());
    settings_dialog->set_run_input(run);

    // Has no parent. The destructor deletes it explicitly, after the docks' views are gone.
    quick_view = new PacedQuickView(qml_engine, nullptr);
    connect(quick_view, &PacedQuickView::renderer_detected, this, &Veltrane::renderer_detected);
    quick_view->setResizeMode(QQuickView::SizeRootObjectToView);
    quick_view->setInitialProperties({{"main_window_view_model", QVariant::fromValue<QObject*>(m_viewModel)},
                                      {"fixedFont", fixed_font_family()}});
    quick_view->setSource(qml_url("VeltraneMainWindow.qml"));
    view_raise_if_error(*quick_view);

    // Wraps the QML window so that it can serve as the central widget of this QMainWindow.
    quick_container = QWidget::createWindowContainer(quick_view, this);
    // The smallest window that keeps the toolbar (as icons), the level meters
    // and the close button of each of the first docks in reach.
    quick_container->setMinimumSize(kMinimumViewSize);
    quick_container->setFocusPolicy(Qt::TabFocus);
    setCentralWidget(quick_container);

    // If the QML produced no root object, the constructor throws just as it does for a missing
    // layout.
    main_tile_layout = quick_view->rootObject()
                           ? quick_view->rootObject()->findChild<QQuickItem*>("main_tile_layout")
                           : nullptr;
    if (!main_tile_layout)
        throw Error("The main view has no object named main_tile_layout");

    level_widget = new views::Levels_Widget(this, m_viewModel->level_view_model());
    level_widget->set_buffer(audiobuffer);
    connect(audiobuffer, &audio::AudioBuffer::new_data_available, level_widget,
            &views::Levels_Widget::handle_new_data);
    connect(&backend, &audio::AudioBackend::input_lost_changed, level_widget,
            &views::Levels_Widget::set_input_lost);

    playback_widget =
        new playback::PlaybackControlWidget(this, player, m_viewModel->playback_control_view_model());

    dockmanager = new docks::DockManager(this, main_tile_layout);
    connect(dockmanager, &docks::DockManager::notice, this, &Veltrane::show_notice);

    // A tick runs only while the display timer is active, and that is exactly what recording()
    // reports.
    connect(display_timer, &QTimer::timeout, this, &Veltrane::display_tick);
    auto* toolbar = m_viewModel->toolbar_view_model();
    connect(toolbar, &MainToolbarViewModel::recording_clicked, this, &Veltrane::timer_toggle);
    connect(toolbar, &MainToolbarViewModel::new_dock_clicked, dockmanager, &docks::DockManager::new_dock);
    connect(toolbar, &MainToolbarViewModel::settings_clicked, this, &Veltrane::settings_called);
    connect(toolbar, &MainToolbarViewModel::about_clicked, this, &Veltrane::about_called);
    connect(playback_widget, &playback::PlaybackControlWidget::recording_toggled, this,
            &Veltrane::timer_changed);
    connect(settings_dialog, &Settings_Dialog::show_playback_changed, this, &Veltrane::show_playback_changed);
    connect(settings_dialog, &Settings_Dialog::history_length_changed, player,
            &playback::Player::set_history_seconds);
    connect(settings_dialog, &Settings_Dialog::frame_rate_changed, this, &Veltrane::apply_frame_rate);

    auto* transport = m_viewModel->file_transport_view_model();
    connect(transport, &playback::FileTransportViewModel::open_requested, this, &Veltrane::open_file_called);
    connect(transport, &playback::FileTransportViewModel::save_history_requested, this,
            &Veltrane::save_history_called);
    connect(transport, &playback::FileTransportViewModel::record_to_file_requested, this,
            &Veltrane::record_to_file_called);
    // Every block also reaches the file recorder. record_block returns at once when no recording
    // is under way.
    connect(audiobuffer, &audio::AudioBuffer::new_data_available, this, &Veltrane::record_block);
    // The slow timer refreshes the recording status and, through it, notices a writer that has
    // failed.
    connect(slow_timer, &QTimer::timeout, this, &Veltrane::update_record_status);
    connect(transport, &playback::FileTransportViewModel::close_requested, this, [this] { close_file(); });
    // Starting playback also starts a stopped display, because the file advances only through
    // display ticks.
    connect(transport, &playback::FileTransportViewModel::play_toggled, this, [this] {
        if (!m_file)
            return;
        if (m_file->playing()) {
            m_file->pause();
        } else {
            if (!recording())
                start_recording();
            m_file->play();
        }
        update_file_transport();
    });
    // Each transport handler ends with update_file_transport, so the view shows the file's actual
    // state rather than the request.
    connect(transport, &playback::FileTransportViewModel::seek_requested, this, [this](double seconds) {
        if (m_file)
            m_file->seek(seconds);
        update_file_transport();
    });
    connect(transport, &playback::FileTransportViewModel::loop_changed, this, [this](bool loop) {
        if (m_file)
            m_file->set_loop(loop);
    });
    connect(transport, &playback::FileTransportViewModel::play_through_changed, this, [this](bool on) {
        if (m_file)
            m_file->set_play_through(on);
        update_file_transport();
    });
    connect(transport, &playback::FileTransportViewModel::full_speed_changed, this, [this](bool on) {
        if (m_file)
            m_file->set_full_speed(on);
        update_file_transport();
    });
    connect(transport, &playback::FileTransportViewModel::channels_requested, this,
            [this](int first, int second) {
                if (m_file)
                    m_file->set_channels(first, second);
                update_file_transport();
            });
    // Files dropped on the view.
    quick_view->installEventFilter(this);

    create_shortcuts();

    // Restoring comes after every connection, so any signal emitted while restoring reaches its
    // receiver. timer_toggle then starts the display, since the timer was created stopped.
    restoreAppState();
    timer_toggle();
    slow_timer->start();
    // Until this is set, closeEvent does none of its shutdown work, so a close during construction
    // leaves half-built members alone.
    m_constructed = true;
    m_logger->info("Init finished, entering the main loop");
}

Veltrane::~Veltrane() {
    // Drops any recording still under way before the inputs go.
    m_recorder.reset();
    if (m_file) {
        // The backend stops reading the file's clock before the file is destroyed.
        audio::AudioBackend::instance().set_clock_override({});
        m_file.reset();
    }
    // This box has no parent, so it is not among the window's children.
    delete m_settingsErrorBox;
    // Without a close (the event loop ended otherwise), the docks are still
    // up. Their views bind to models the widgets own, which go with this
    // window: views first, then widgets, before the window's children go.
    dockmanager->take_down_all();
    // Docks closed in the loop's last turn left their views to a deferred
    // deletion that no event loop will run now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deleted only now, after the docks' views that live inside it.
    delete quick_view;
}

// Loads through the engine made in the constructor, so the object shares the registered types and
// the main view's engine.
QObject* Veltrane::loadView(const QString& fileName, const QVariantMap& initialProperties,
                            QQuickItem* parentItem) {
    return load_qml_object(*qml_engine, fileName, initialProperties, parentItem);
}

QString Veltrane::fixedFontFamily() {
    return fixed_font_family();
}

bool Veltrane::recording() const {
    // "Recording" here means the display timer runs, whether the input is live or a file.
    return display_timer->isActive();
}

void Veltrane::excepthook(std::exception_ptr failure) {
    // Only interrupts are logged here. Every failure, interrupt or not, goes on to the guard.
    if (const int signal = interrupt_signal(failure))
        m_logger->info("{} received, closing", signal_name(signal));
    m_guard(failure);
}

void Veltrane::display_tick() {
    // begin_tick returns true only once, on the first tick after the warm-up.
    if (m_tick_stats && m_tick_stats->begin_tick(TickStatistics::Clock::now()))
        m_logger->info("Display statistics: counting from now on");
    auto& backend = audio::AudioBackend::instance();
    // At full speed the analysis has the time: drawn a few times a second.
    const bool draw = !(m_file && m_file->full_speed() && m_file->playing()) || ++m_fullSpeedTick % 25 == 0;
    if (draw) {
        dockmanager->canvasUpdate();
        level_widget->canvasUpdate();
    }
    if (m_file) {
        m_file->fetch();
        // Checked again after fetch before m_file is used.
        if (m_file)
            update_file_transport();
    } else {
        // Without a file, the live backend is polled on every tick, whether or not it draws.
        backend.fetchAudioData();
    }
    if (m_tick_stats) {
        // The overflow total comes from the backend, even while a file plays.
        m_tick_stats->set_overflows(backend.xruns);
        m_tick_stats->end_tick(TickStatistics::Clock::now());
    }
}

void Veltrane::renderer_detected(const QString& name, bool software) {
    m_logger->info("Renderer: {}{}", name.toStdString(), software ? " (software rendering)" : "");
    // Now that the renderer is known, the automatic rate may differ, so it is applied again.
    apply_frame_rate();
}

void Veltrane::apply_frame_rate() {
    const int chosen = settings_dialog->frame_rate();
    // Example: a chosen rate of 30 gives 30. A rate of 0 or less means automatic:
    // SOFTWARE_FRAME_RATE under software rendering, otherwise 0, which lets the screen set the
    // pace.
    const int fps = chosen > 0                        ? chosen
                    : quick_view->software_renderer() ? PacedQuickView::SOFTWARE_FRAME_RATE
                                                      : 0;
    // An unchanged rate is neither set again nor logged.
    if (fps == quick_view->frame_rate())
        return;
    quick_view->set_frame_rate(fps);
    if (fps > 0)
        m_logger->info("Frame rate limited to {} per second", fps);
    else
        m_logger->info("Frame rate follows the screen");
}

void Veltrane::enable_statistics(std::chrono::milliseconds warmup) {
    // The start lies one warm-up ahead, so the ticks during start-up are not counted.
    m_tick_stats = std::make_unique<TickStatistics>(TickStatistics::Clock::now() + warmup);
    // The render thread counts the frames it has shown.
    TickStatistics* stats = m_tick_stats.get();
    // A direct connection, so the count happens on the render thread itself. frame_swapped only
    // adds to an atomic counter, which the class allows from any thread.
    connect(
        quick_view, &QQuickWindow::frameSwapped, this, [stats] { stats->frame_swapped(); },
        Qt::DirectConnection);
}

std::string Veltrane::statistics_summary() const {
    return m_tick_stats ? m_tick_stats->summary() : std::string();
}

void Veltrane::create_shortcuts() {
    for (const Shortcut& entry : kShortcuts) {
        // The view inside the window has the keyboard; the shortcut belongs
        // to the whole window, so it works whichever dock has focus, and not
        // while a dialog of ours is active.
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(entry.keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Copied into the lambda, because entry refers to the table.
        const ShortcutAction action = entry.action;
        connect(shortcut, &QShortcut::activated, this, [this, action] { run_shortcut(action); });
    }
}

void Veltrane::run_shortcut(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::Record:
            timer_toggle();
            break;
        case ShortcutAction::NewDock:
            dockmanager->new_dock();
            break;
        case ShortcutAction::CloseDock: {
            // With no docks there is nothing to close. Otherwise the dock under the mouse pointer
            // closes, or the last dock when the pointer is over none.
            if (dockmanager->docks.isEmpty())
                break;
            // The pointer's global position is mapped into the view's coordinates, which dock_at
            // works in.
            docks::Dock* dock = dockmanager->dock_at(quick_view->mapFromGlobal(QCursor::pos()));
            dockmanager->close_dock(dock ? dock : dockmanager->docks.last());
            break;
        }
        case ShortcutAction::Settings:
            settings_called();
            break;
        case ShortcutAction::Snapshot:
            snapshot_all();
            break;
        case ShortcutAction::OpenFile:
            open_file_called();
            break;
        case ShortcutAction::SaveHistory:
            save_history_called();
            break;
        case ShortcutAction::FullScreen:
            isFullScreen() ? showNormal() : showFullScreen();
            break;
        case ShortcutAction::Quit:
            close();
            break;
    }
}

QString Veltrane::snapshot_folder() const {
    // An override set for this run takes precedence over the stored folder without changing the
    // settings.
    return m_snapshotFolderOverride.isEmpty() ? stored_snapshot_folder() : m_snapshotFolderOverride;
}

void Veltrane::set_snapshot_folder_override(const QString& folder) {
    m_snapshotFolderOverride = folder;
    // The settings dialog gets the same override.
    settings_dialog->set_snapshot_folder_override(folder);
}

// Takes the current time at each call.
docks::ExportInfo Veltrane::hostExportInfo() {
    return program_export_info(audio::AudioBackend::instance(), QDateTime::currentDateTime());
}

void Veltrane::snapshot_all() {
    // The widgets, docks and window image are read here on the GUI thread. Only the encoding and
    // writing move to the worker.
    SnapshotContent content;
    content.parent = snapshot_folder();
    // One time stamp serves both the folder name and the program's facts, so the two agree.
    content.when = QDateTime::currentDateTime();
    content.program = program_export_info(audio::AudioBackend::instance(), content.when);
    content.levels_info = level_widget->export_info();
    content.levels_csv = QByteArray::fromStdString(level_widget->export_csv());
    // One rendering of the window serves every dock's picture.
    content.window = docks::grab_window(quick_view);
    // Each dock's picture is cut out of that window image, using the area of its container.
    for (docks::Dock* dock : dockmanager->docks)
        content.docks.push_back({dock->objectName(), dock->export_info(),
                                 QByteArray::fromStdString(dock->export_csv()),
                                 docks::crop_item(content.window, dock->audio_widget_container)});

    // The worker reports back as a value: either folder or error is filled.
    struct Outcome {
        QString folder;
        QString error;
    };
    auto* watcher = new QFutureWatcher<Outcome>(this);
    // Runs on the GUI thread when the worker is done. The watcher is deleted later, after its
    // result has been read.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const Outcome outcome = watcher->result();
        watcher->deleteLater();
        if (outcome.error.isEmpty()) {
            m_logger->info("Snapshot written to {}", outcome.folder.toStdString());
        } else {
            m_logger->error("{}", outcome.error.toStdString());
            // Not modal and deleted when closed, so the display keeps running while the box is up.
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Snapshot failed"),
                                        outcome.error, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
        }
        // Emitted on success and on failure alike; an empty error means success.
        emit snapshot_finished(outcome.folder, outcome.error);
    });
    // Encoding the pictures and writing the files took 50 to 140 ms for an
    // 869 x 573 window with three docks, more for a large window or a slow
    // disk: not on the GUI thread, where the display runs.
    watcher->setFuture(QtConcurrent::run([content = std::move(content)]() -> Outcome {
        try {
            // Any exception derived from std::exception becomes the message that is shown and
            // emitted.
            return {write_snapshot(content), {}};
        } catch (const std::exception& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    }));
}

// The new input is made first. If that fails, the current input, live or file, stays as it was and
// the result is false.
bool Veltrane::open_file(const QString& path) {
    auto& backend = audio::AudioBackend::instance();
    std::unique_ptr<audio::FileInput> input;
    try {
        input = std::make_unique<audio::FileInput>(path, backend.duo_input, backend);
    } catch (const std::exception& e) {
        m_logger->error("Cannot open the file: {}", e.what());
        show_warning(QStringLiteral("Cannot open the file"), QString::fromUtf8(e.what()));
        return false;
    }
    // When one file replaces another, m_liveWasRecording keeps the value from the first switch, so
    // closing later restores the live state from before any file.
    if (m_file) {
        // Another file: the live input stays as it was kept.
        backend.set_clock_override({});
        m_file.reset();
    } else {
        // Remembered so that close_file can put the live input back as it was.
        m_liveWasRecording = recording();
        if (m_liveWasRecording)
            backend.pause();
    }
    player->stop();
    m_file = std::move(input);
    audio::FileInput* file = m_file.get();
    // From here on the backend's clock comes from the file. Every path in this window that drops
    // the file clears the override first.
    backend.set_clock_override([file] { return file->clock(); });
    // The file's blocks enter the same buffer as live blocks, so the docks, meters, player and
    // recorder work unchanged.
    connect(file, &audio::FileInput::new_data_available, audiobuffer, &audio::AudioBuffer::handle_new_data);
    // Queued: the input is dropped only once its own call has returned.
    connect(
        file, &audio::FileInput::failed, this, [this](const QString& message) { close_file(message); },
        Qt::QueuedConnection);
    // Also queued; it only refreshes the transport.
    connect(
        file, &audio::FileInput::finished, this, [this] { update_file_transport(); }, Qt::QueuedConnection);

    auto* transport = m_viewModel->file_transport_view_model();
    // Full speed starts off for each file, while loop and play-through carry over from the
    // transport's settings.
    transport->set_full_speed(false);
    file->set_loop(transport->loop());
    file->set_play_through(transport->play_through());
    const auto& reader = file->reader();
    QStringList channels;
    // Example: a stereo file lists L and R, a mono file lists 1, and a four-channel file lists 1,
    // 2, 3, 4.
    for (int c = 0; c < reader.file_channels(); ++c)
        channels << (reader.file_channels() == 2 ? QString(c == 0 ? "L" : "R") : QString::number(c + 1));
    transport->set_file(file->file_name(),
                        QStringLiteral("%1\n%2, %3 channels, %4 Hz")
                            .arg(path, QString::fromStdString(reader.format_name()))
                            .arg(reader.file_channels())
                            .arg(reader.file_rate()),
                        file->duration(), channels);
    transport->set_message(QString::fromStdString(reader.warning()));
    transport->set_active(true);
    // A file is never a lost input, so the meters drop any lost mark left from the live device.
    level_widget->set_input_lost(false);
    // The display must run for the file to advance.
    if (!recording())
        start_recording();
    file->play();
    update_file_transport();
    m_logger->info("The file '{}' replaces the live input", path.toStdString());
    return true;
}

void Veltrane::close_file(const QString& error) {
    // With no file this does nothing, and any error text is not shown.
    if (!m_file)
        return;
    audio::AudioBackend::instance().set_clock_override({});
    m_file.reset();
    m_logger->info("Back to the live input");
    // Releases the output taken for play-through, both in the player and in the backend.
    player->set_output_taken({});
    audio::AudioBackend::instance().set_output_claim({});
    auto* transport = m_viewModel->file_transport_view_model();
    transport->set_active(false);
    transport->set_playing(false);
    transport->set_full_speed(false);
    transport->set_message({});
    auto& backend = audio::AudioBackend::instance();
    level_widget->set_input_lost(backend.input_lost());
    // Four cases. Display running and live had been running: restart the live input that open_file
    // paused. Display running but live had been stopped: stop. Display stopped but live had been
    // running: start. Both stopped: nothing.
    if (recording()) {
        if (m_liveWasRecording)
            backend.restart();
        else
            stop_recording();
    } else if (m_liveWasRecording) {
        start_recording();
    }
    if (!error.isEmpty())
        show_warning(QStringLiteral("The file stopped"),
                     error + QStringLiteral("\n\nBack to the live input."));
}

void Veltrane::update_file_transport() {
    auto* transport = m_viewModel->file_transport_view_model();
    if (!m_file)
        return;
    transport->set_position(m_file->position());
    transport->set_playing(m_file->playing());
    transport->set_channels(m_file->duo(), m_file->first_channel(), m_file->second_channel());
    // Play-through does not apply at full speed.
    const bool through = m_file->play_through() && !m_file->full_speed();
    const QString taken = QStringLiteral("the open file plays through the output device");
    // The player's output counts as taken whenever play-through is on, even while paused. The
    // backend is claimed only while the file plays.
    player->set_output_taken(through ? taken : QString());
    audio::AudioBackend::instance().set_output_claim(through && m_file->playing() ? taken : QString());
    QString message = QString::fromStdString(m_file->reader().warning());
    // Later messages yield to earlier ones in this order: full speed, then no output device, then
    // play-through. Otherwise the reader's warning stays.
    if (m_file->full_speed())
        message = QStringLiteral("Analysing at full speed");
    else if (through && m_file->playing() && !m_file->output_open())
        message = QStringLiteral("No output device plays the file: paced by the clock");
    else if (through)
        message = QStringLiteral("The playback of the history waits while the file plays");
    transport->set_message(message);
}

void Veltrane::open_file_called() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open an audio file"), QString(),
        QStringLiteral(
            "Audio files (*.wav *.flac *.ogg *.oga *.aif *.aiff *.au *.caf *.w64 *.rf64 *.mp3 *.opus);;"
            "All files (*)"));
    if (!path.isEmpty())
        open_file(path);
}

QString Veltrane::save_history(const QString& path, int format, double seconds) {
    // Example: 10 s asks for 10 times SAMPLING_RATE frames. 0 or less asks for everything the
    // player holds.
    const std::int64_t frames =
        seconds > 0.0 ? std::llround(seconds * SAMPLING_RATE) : player->recorded_len();
    const std::vector<float> data = player->recorded_frames(frames);
    const auto channels = static_cast<int>(player->channels());
    // Checked before the writer is made, so no empty file is created.
    if (data.empty())
        return QStringLiteral("Nothing is in the history yet");
    try {
        // Failures while creating, writing or finishing come back as the returned message instead
        // of propagating.
        audio::AudioFileWriter writer(path.toStdString(), static_cast<audio::AudioFileWriter::Format>(format),
                                      channels, SAMPLING_RATE);
        // The frame count is the sample count divided by the channel count.
        writer.write(data.data(), data.size() / static_cast<std::size_t>(channels));
        writer.finish();
    } catch (const std::exception& e) {
        m_logger->error("{}", e.what());
        return QString::fromUtf8(e.what());
    }
    m_logger->info("Saved {:.3f} s of history to {}",
                   static_cast<double>(data.size() / static_cast<std::size_t>(channels)) / SAMPLING_RATE,
                   path.toStdString());
    // An empty string means success.
    return {};
}

void Veltrane::save_history_called() {
    using Format = audio::AudioFileWriter::Format;
    const Format formats[] = {Format::WavFloat, Format::WavPcm24, Format::Flac};
    QStringList filters;
    for (Format f : formats)
        filters << QStringLiteral("%1 (*%2)")
                       .arg(QString::fromLatin1(audio::AudioFileWriter::format_name(f)),
                            QString::fromLatin1(audio::AudioFileWriter::extension(f)));
    // Starts at the first filter; the dialog writes the user's choice back into it.
    QString chosen = filters.front();
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the history as"),
                                                QStringLiteral("history.wav"), filters.join(";;"), &chosen);
    if (path.isEmpty())
        return;
    // Example: if the chosen filter is not in the list, index -1 becomes 0 and the first format,
    // float WAV, is used.
    const Format format = formats[std::max<qsizetype>(filters.indexOf(chosen), 0)];
    const QString extension = QString::fromLatin1(audio::AudioFileWriter::extension(format));
    // Appends the format's extension when the name lacks it, so the file name matches the format.
    if (!path.endsWith(extension, Qt::CaseInsensitive))
        path += extension;
    const QString error = save_history(path, static_cast<int>(format));
    if (!error.isEmpty())
        show_warning(QStringLiteral("Cannot save the history"), error);
}

QString Veltrane::start_record_to_file(const QString& path) {
    // Only one recording at a time. A second request gets a message naming the file of the first.
    if (m_recorder)
        return QStringLiteral("A recording to '%1' is already under way")
            .arg(QString::fromStdString(m_recorder->path()));
    // The file's channel count is fixed now from the player. record_block ends the recording if
    // later blocks differ.
    const auto channels = static_cast<int>(player->channels());
    try {
        m_recorder = std::make_unique<audio::FileRecorder>(path.toStdString(), channels, SAMPLING_RATE);
    } catch (const std::exception& e) {
        m_logger->error("{}", e.what());
        return QString::fromUtf8(e.what());
    }
    // The count of logged drops starts again for each recording.
    m_recordDroppedLogged = 0;
    m_logger->info("Recording {} channel(s) to {}", channels, path.toStdString());
    // Shows the status at once, without waiting for the slow timer.
    update_record_status();
    return {};
}

QString Veltrane::stop_record_to_file() {
    if (!m_recorder)
        return {};
    // The figures are read before the recorder is reset, because they go with it.
    const std::string error = m_recorder->stop();
    const std::int64_t written = m_recorder->frames_written();
    const std::int64_t dropped = m_recorder->frames_dropped();
    const QString path = QString::fromStdString(m_recorder->path());
    m_recorder.reset();
    m_logger->info("Recording to {} stopped: {:.3f} s written, {} frames dropped", path.toStdString(),
                   static_cast<double>(written) / SAMPLING_RATE, dropped);
    QString message;
    if (!error.empty()) {
        m_logger->error("{}", error);
        // Example: an error after 12.34 s recorded shows the error, then "The file holds the 12.3
        // s recorded before."
        message =
            QString::fromStdString(error) + QStringLiteral("\n\nThe file holds the %1 s recorded before.")
                                                .arg(static_cast<double>(written) / SAMPLING_RATE, 0, 'f', 1);
    } else if (dropped > 0) {
        // Dropped frames are reported only when the stop itself succeeded.
        message = QStringLiteral("The disk could not keep up: %1 frames (%2 s) are missing from '%3'.")
                      .arg(dropped)
                      .arg(static_cast<double>(dropped) / SAMPLING_RATE, 0, 'f', 3)
                      .arg(path);
    }
    m_viewModel->file_transport_view_model()->set_record(false, {});
    return message;
}

void Veltrane::record_to_file_called() {
    // The same control starts and stops: while a recording is under way, it stops it.
    if (m_recorder) {
        const QString message = stop_record_to_file();
        if (!message.isEmpty())
            show_warning(QStringLiteral("The recording is incomplete"), message);
        return;
    }
    // The suggested name includes the current local time to the second.
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Record the input to"),
        QStringLiteral("recording-%1.wav").arg(QDateTime::currentDateTime().toString("yyyy-MM-dd-HHmmss")),
        QStringLiteral("WAV/RF64, 32-bit float (*.wav)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
        path += QStringLiteral(".wav");
    const QString error = start_record_to_file(path);
    if (!error.isEmpty())
        show_warning(QStringLiteral("Cannot record"), error);
}

void Veltrane::record_block(const Array2D& block) {
    if (!m_recorder)
        return;
    // The block's rows are compared with the file's channel count.
    if (block.rows() != static_cast<std::size_t>(m_recorder->channels())) {
        // One file holds one channel count: the input changed under it.
        const int before = m_recorder->channels();
        // Any message from the stop comes first, followed by the channel change.
        QString message = stop_record_to_file();
        if (!message.isEmpty())
            message += QStringLiteral("\n\n");
        show_warning(
            QStringLiteral("The recording stopped"),
            message +
                QStringLiteral("The input changed from %1 to %2 channel(s).").arg(before).arg(block.rows()));
        return;
    }
    // Frames the recorder cannot take show up in frames_dropped, which update_record_status
    // reports.
    m_recorder->push(block);
}

void Veltrane::update_record_status() {
    if (!m_recorder)
        return;
    // A writer that failed is stopped here, on the slow timer. The message from the stop explains
    // why.
    if (m_recorder->failed()) {
        show_warning(QStringLiteral("The recording stopped"), stop_record_to_file());
        return;
    }
    const std::int64_t dropped = m_recorder->frames_dropped();
    // Each rise in drops is logged once, not on every timer tick.
    if (dropped > m_recordDroppedLogged) {
        m_logger->warn("Recording to {}: {} frames dropped so far, the disk does not keep up",
                       m_recorder->path(), dropped);
        m_recordDroppedLogged = dropped;
    }
    const auto seconds = static_cast<qint64>(m_recorder->frames_pushed() / SAMPLING_RATE);
    // Example: 125 s pushed reads "REC 2:05".
    QString status = QStringLiteral("REC %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
    if (dropped > 0)
        status += QStringLiteral(", %1 frames lost").arg(dropped);
    m_viewModel->file_transport_view_model()->set_record(true, status);
}

bool Veltrane::eventFilter(QObject* watched, QEvent* event) {
    // Both the enter and the drop are answered, so the drag shows as accepted before the button is
    // released.
    if (watched == quick_view && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        QString path;
        // Takes the first local file among the dropped links and ignores the rest.
        if (drop->mimeData()->hasUrls())
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) {
                    path = url.toLocalFile();
                    break;
                }
        // With no local file, the event is left to the view unhandled.
        if (path.isEmpty())
            return false;
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            // After the drop has been answered: the drag source is not kept waiting.
            QTimer::singleShot(0, this, [this, path] { open_file(path); });
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Veltrane::show_warning(const QString& title, const QString& text) {
    // One warning box at a time: a new warning replaces the title and text of the open one and
    // raises it.
    if (m_warning) {
        m_warning->setWindowTitle(title);
        m_warning->setText(text);
        m_warning->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setObjectName("file_warning");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    m_warning = box;
    box->show();
}

void Veltrane::settings_called() {
    settings_dialog->show();
    settings_dialog->raise();
    settings_dialog->activateWindow();
}

void Veltrane::about_called() {
    about_dialog->show();
    about_dialog->raise();
    about_dialog->activateWindow();
}

void Veltrane::show_playback_changed(bool show) {
    // The view model takes an int rather than a bool.
    m_viewModel->setPlayback_control_enabled(show ? 1 : 0);
}

void Veltrane::timer_toggle() {
    if (display_timer->isActive())
        stop_recording();
    else
        start_recording();
}

// Acts only when the requested state differs from the timer's, so a signal that echoes the current
// state changes nothing.
void Veltrane::timer_changed(bool recording) {
    if (!recording && display_timer->isActive())
        stop_recording();
    else if (recording && !display_timer->isActive())
        start_recording();
}

void Veltrane::stop_recording() {
    m_logger->info("Timer stop");
    // The display timer stops first, so no tick fetches audio while the inputs pause.
    display_timer->stop();
    m_viewModel->toolbar_view_model()->setRecording(false);
    playback_widget->stop_recording();
    // With a file open, the file pauses and the live device stays as it is.
    if (m_file) {
        m_file->pause();
        update_file_transport();
    } else {
        audio::AudioBackend::instance().pause();
    }
    dockmanager->pause();
}

void Veltrane::start_recording() {
    m_logger->info("Timer start");
    display_timer->start();
    m_viewModel->toolbar_view_model()->setRecording(true);
    playback_widget->start_recording();
    // A file resumes through its own play call, made by the caller; only the live device restarts
    // here.
    if (!m_file)
        audio::AudioBackend::instance().restart();
    dockmanager->restart();
}

void Veltrane::closeEvent(QCloseEvent* event) {
    // A repeated close event is accepted without running the shutdown again.
    if (m_closed) {
        event->accept();
        return;
    }
    m_closed = true;
    if (!m_constructed) {
        event->accept();
        return;
    }
    display_timer->stop();
    // Frozen before saving, so the statistics cover only what the user saw.
    if (m_tick_stats)
        m_tick_stats->finish(TickStatistics::Clock::now());
    // The settings first: nothing the audio driver does may lose them, and a
    // failing stop must not keep the window open.
    std::exception_ptr saveFailure;
    try {
        saveAppState();
    } catch (...) {
        // Held and passed to handle_exception only after the rest of the shutdown and the accept.
        saveFailure = std::current_exception();
    }
    // Saved, so the docks can come down, in order and at once: nothing of
    // them may be left for the end of the process, where a view could read
    // a model already gone. A playing generator fades out here, while the
    // audio library still runs.
    dockmanager->take_down_all();
    audio::AudioBackend::instance().set_clock_override({});
    m_file.reset();
    // A recording under way is stopped properly; its message is not shown at exit.
    if (m_recorder)
        stop_record_to_file();
    try {
        player->stop();
        close_audio();
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Could not stop the audio streams", e);
    } catch (...) {
        m_logger->error("Could not stop the audio streams: {}", logging::describe_current_exception());
    }
    event->accept();
    if (saveFailure)
        handle_exception(saveFailure);
}

void Veltrane::close_audio() {
    audio::AudioBackend::instance().close();
}

// Each part writes under its own group. sync forces the write, so an unwritable file is known now
// rather than at exit.
void Veltrane::saveAppState() {
    const auto opened = ProgramSettings::open();
    QSettings& settings = *opened;
    settings.beginGroup("Docks");
    dockmanager->saveState(settings);
    settings.endGroup();
    settings.beginGroup("MainWindow");
    settings.setValue("windowGeometry", saveGeometry());
    settings.setValue("windowState", saveState());
    settings.endGroup();
    settings.beginGroup("AudioBackend");
    // The dialog writes through a store over the same QSettings, inside the AudioBackend group.
    QSettingsStore store(settings);
    settings_dialog->saveState(store);
    settings.endGroup();
    settings.sync();
    if (settings.status() == QSettings::AccessError)
        report_unwritable_settings(settings.fileName());
}

void Veltrane::show_notice(const QString& text) {
    // One at a time: a held Ctrl+N must not pile up boxes.
    if (m_notice) {
        m_notice->setText(text);
        m_notice->raise();
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Veltrane"), text, QMessageBox::Ok, this);
    box->setObjectName("notice");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    m_notice = box;
    box->show();
}

void Veltrane::report_unwritable_settings(const QString& path) {
    m_logger->error("Cannot save the settings to {}: the file or its folder cannot be written",
                    path.toStdString());
    // Logged every time, but shown only once for this window.
    if (m_settingsErrorShown)
        return;
    m_settingsErrorShown = true;
    // Not modal and without a parent: it stays up after the main window has
    // closed, until the user has read it.
    auto* box =
        new QMessageBox(QMessageBox::Warning, "Veltrane",
                        QString("Veltrane could not save its settings to\n%1\n\n"
                                "The file or its folder cannot be written. The window layout, the docks "
                                "and their settings changed in this session are not kept.")
                            .arg(path),
                        QMessageBox::Ok);
    box->setObjectName("settings_write_error");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // Read after the main window closed: the program ends with it.
    connect(box, &QMessageBox::finished, this, [this] {
        if (m_closed)
            QCoreApplication::quit();
    });
    m_settingsErrorBox = box;
    box->show();
}

void Veltrane::restoreAppState() {
    // Old keys are moved first, so the restore below sees only the current layout.
    migrateSettings(*ProgramSettings::open());
    const auto opened = ProgramSettings::open();
    QSettings& settings = *opened;
    settings.beginGroup("Docks");
    dockmanager->restoreState(settings);
    settings.endGroup();
    settings.beginGroup("MainWindow");
    const QVariant geometry = settings.value("windowGeometry");
    const QVariant state = settings.value("windowState");
    // The designer size is left to the window manager to place.
    const bool restored =
        geometry.userType() == QMetaType::QByteArray && restoreGeometry(geometry.toByteArray());
    if (state.userType() == QMetaType::QByteArray)
        restoreState(state.toByteArray());
    settings.endGroup();
    settings.beginGroup("AudioBackend");
    settings_dialog->restoreState(QSettingsStore(settings));
    settings.endGroup();
    // Only a restored geometry is fitted.
    if (restored)
        fit_to_screen();
}

void Veltrane::fit_to_screen() {
    // A stored geometry may come from a larger screen or be corrupt; a window
    // far larger than the screen also brings the software renderer down.
    const QRect normal = normalGeometry();
    // Uses the screen under the window's centre, or else the primary screen. With neither, nothing
    // changes.
    QScreen* screen = QGuiApplication::screenAt(normal.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen || normal.isEmpty())
        return;
    const QRect fitted = fit_into(normal, screen->availableGeometry());
    // A window that already fits is left alone and nothing is logged.
    if (fitted == normal)
        return;
    m_logger->info("Fitting the restored window geometry {}x{}{:+}{:+} to the screen", normal.width(),
                   normal.height(), normal.x(), normal.y());
    // The normal geometry is what a maximised window returns to.
    const Qt::WindowStates state = windowState();
    const Qt::WindowStates expanded = state & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // A maximised or full-screen window is made normal for a moment so that setGeometry changes
    // its normal geometry. Its state is then put back.
    if (expanded)
        setWindowState(state & ~expanded);
    setGeometry(fitted);
    if (expanded)
        setWindowState(state);
}

void Veltrane::migrateSettings(QSettings& settings) {
    // Old settings of a single central widget become a dock named central, listed first, unless a
    // dock of that name exists already. The old group is removed either way.
    if (settings.contains("CentralWidget/type")) {
        settings.beginGroup("CentralWidget");
        QList<QPair<QString, QVariant>> values;
        // Read while the group is open, so the keys are relative, like "type".
        for (const QString& key : settings.allKeys())
            values.append({key, settings.value(key)});
        settings.endGroup();
        if (!settings.contains("Docks/central/type")) {
            for (const auto& [key, value] : values)
                settings.setValue("Docks/central/" + key, value);
            QStringList names = QSettingsStore(settings).value("Docks/dockNames", QStringList{});
            names.prepend("central");
            settings.setValue("Docks/dockNames", names);
        }
        settings.remove("CentralWidget");
    }
    if (settings.contains("Docks/dockNames")) {
        QStringList kept;
        for (const QString& name : QSettingsStore(settings).value("Docks/dockNames", QStringList{})) {
            // Removing the group of such a name ("/", "a/b", "lastSettings")
            // would remove other docks, or all of them.
            if (!docks::is_valid_dock_name(name))
                continue;
            // A type reading 0, whether missing or not a number, removes the dock's group.
            if (read_int(settings, "Docks/" + name + "/type") == 0)
                settings.remove("Docks/" + name);
            else
                kept << name;
        }
        // Written even when unchanged. It keeps only valid names whose dock has a type.
        settings.setValue("Docks/dockNames", kept);
    }
}

}  // namespace veltrane::app
