/*
 * Implements the toolbar and main window view models. The toolbar's slots only re-emit click
 * signals inside guarded. Each setter hands the field, the new value and a lambda that emits the
 * matching change signal to set_if_changed. The main window model builds its four child models in
 * its constructor, each parented to itself.
 */
#include "app/mainwindowviewmodel.h"

#include "app/exceptionhandler.h"
#include "core/property.h"

namespace veltrane::app {

MainToolbarViewModel::MainToolbarViewModel(QObject* parent) : QObject(parent) {}

void MainToolbarViewModel::setRecording(bool recording) {
    set_if_changed(m_recording, recording, [&] { emit recording_changed(m_recording); });
}

void MainToolbarViewModel::recording_toggle() {
    guarded([&] { emit recording_clicked(); });
}
void MainToolbarViewModel::new_dock() {
    guarded([&] { emit new_dock_clicked(); });
}
void MainToolbarViewModel::settings() {
    guarded([&] { emit settings_clicked(); });
}
void MainToolbarViewModel::about() {
    guarded([&] { emit about_clicked(); });
}

// Each child is parented to this model, so Qt deletes them together; the pointers are set here
// once, as the CONSTANT properties need.
MainWindowViewModel::MainWindowViewModel(QObject* parent)
    : QObject(parent),
      m_toolbar(new MainToolbarViewModel(this)),
      m_level(new views::LevelViewModel(this)),
      m_playback(new playback::PlaybackControlViewModel(this)),
      m_fileTransport(new playback::FileTransportViewModel(this)) {}

void MainWindowViewModel::setPlayback_control_enabled(int enabled) {
    // Any nonzero int counts as enabled, so 1 and 5 both store true.
    set_if_changed(m_playback_control_enabled, enabled != 0,
                   [&] { emit playback_control_enabled_changed(m_playback_control_enabled); });
}

}  // namespace veltrane::app
