/*
 * Declares the view models the main QML view binds to. The toolbar model turns clicks into signals
 * and holds a recording flag that is written from outside. The main window model exposes the
 * toolbar, level, playback-control and file-transport models as constant pointer properties. It
 * also exposes a playback_control_enabled flag, held as a bool but read and written through the
 * property as an int, while its notify signal carries the bool.
 */
#pragma once

#include <QObject>

#include "playback/filetransportviewmodel.h"
#include "playback/playbackcontrolviewmodel.h"
#include "views/levels/levelviewmodel.h"

namespace veltrane::app {

// The main view's toolbar. A click only asks (emits); the main window's answer
// sets `recording`.
class MainToolbarViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recording_changed)
public:
    explicit MainToolbarViewModel(QObject* parent = nullptr);

    bool recording() const { return m_recording; }
    void setRecording(bool recording);

    // Called from the view: whatever the receivers throw goes to the failure
    // handler instead of unwinding through the QML engine.
public slots:
    void recording_toggle();
    void new_dock();
    void settings();
    void about();

signals:
    void recording_changed(bool recording);
    void recording_clicked();
    void new_dock_clicked();
    void settings_clicked();
    void about_clicked();

private:
    // Starts true, so the toolbar shows recording until setRecording says otherwise.
    bool m_recording = true;
};

class MainWindowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(veltrane::app::MainToolbarViewModel* toolbar_view_model READ toolbar_view_model CONSTANT)
    Q_PROPERTY(veltrane::views::LevelViewModel* level_view_model READ level_view_model CONSTANT)
    Q_PROPERTY(veltrane::playback::PlaybackControlViewModel* playback_control_view_model READ
                   playback_control_view_model CONSTANT)
    Q_PROPERTY(veltrane::playback::FileTransportViewModel* file_transport_view_model READ
                   file_transport_view_model CONSTANT)
    Q_PROPERTY(int playback_control_enabled READ playback_control_enabled WRITE setPlayback_control_enabled
                   NOTIFY playback_control_enabled_changed)
public:
    explicit MainWindowViewModel(QObject* parent = nullptr);

    MainToolbarViewModel* toolbar_view_model() const { return m_toolbar; }
    views::LevelViewModel* level_view_model() const { return m_level; }
    playback::PlaybackControlViewModel* playback_control_view_model() const { return m_playback; }
    playback::FileTransportViewModel* file_transport_view_model() const { return m_fileTransport; }

    // Always 0 or 1, whatever int was written.
    int playback_control_enabled() const { return m_playback_control_enabled ? 1 : 0; }
    void setPlayback_control_enabled(int enabled);

signals:
    void playback_control_enabled_changed(bool enabled);

private:
    // Created in the constructor with this model as parent and never reassigned.
    MainToolbarViewModel* m_toolbar;
    views::LevelViewModel* m_level;
    playback::PlaybackControlViewModel* m_playback;
    playback::FileTransportViewModel* m_fileTransport;
    // Starts false, so the playback controls are off until a setter enables them.
    bool m_playback_control_enabled = false;
};

}  // namespace veltrane::app
