#pragma once

#include <QObject>

namespace veltrane::playback {

class Player;
class PlaybackControlViewModel;

// Connects the player with the playback controls of the main view. Its
// record switch and the toolbar's are two views of one capture state: a
// change here is reported through recording_toggled, and the main window
// reports back through start_recording and stop_recording.
// Thread contract: GUI thread only; the player's signals arrive here on it.
class PlaybackControlWidget : public QObject {
    Q_OBJECT
public:
    PlaybackControlWidget(QObject* parent, Player* player, PlaybackControlViewModel* view_model);

    // The main window started or stopped the capture.
    void start_recording();
    void stop_recording();

signals:
    void recording_toggled(bool recording);

private slots:
    void on_recording_changed(bool recording);
    void on_playing_changed(bool playing);
    void on_playback_position_changed(double value);
    void on_playback_stopped();
    void on_recorded_len_changed(double length);
    void on_playback_time_changed(double time);

private:
    Player* m_player;
    PlaybackControlViewModel* m_view_model;
};

}  // namespace veltrane::playback
