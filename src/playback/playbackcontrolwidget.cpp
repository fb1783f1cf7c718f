/*
 * Relays between the playback view model and the player. Play/stop and position changes in the
 * view model drive the player, and the player's stop, recorded length and playback time are
 * written back into the view model. Recording changes from the view model are re-emitted as
 * recording_toggled, while start_recording and stop_recording let the main window set that state
 * directly.
 */
#include "playback/playbackcontrolwidget.h"

#include <algorithm>

#include "playback/playbackcontrolviewmodel.h"
#include "playback/player.h"

namespace veltrane::playback {

PlaybackControlWidget::PlaybackControlWidget(QObject* parent, Player* player,
                                             PlaybackControlViewModel* view_model)
    : QObject(parent), m_player(player), m_view_model(view_model) {
    connect(m_view_model, &PlaybackControlViewModel::recording_changed, this,
            &PlaybackControlWidget::on_recording_changed);
    connect(m_view_model, &PlaybackControlViewModel::playing_changed, this,
            &PlaybackControlWidget::on_playing_changed);
    connect(m_view_model, &PlaybackControlViewModel::position_changed, this,
            &PlaybackControlWidget::on_playback_position_changed);
    connect(m_player, &Player::stopped, this, &PlaybackControlWidget::on_playback_stopped);
    connect(m_player, &Player::recorded_length_changed, this,
            &PlaybackControlWidget::on_recorded_len_changed);
    connect(m_player, &Player::playback_time_changed, this, &PlaybackControlWidget::on_playback_time_changed);
}

void PlaybackControlWidget::start_recording() {
    // Playback is stopped before capture starts.
    if (!m_player->is_stopped())
        m_player->stop();
    m_view_model->set_playing(false);
    m_view_model->set_recording(true);
}

void PlaybackControlWidget::stop_recording() {
    m_view_model->set_playing(false);
    m_view_model->set_recording(false);
}

void PlaybackControlWidget::on_recording_changed(bool recording) {
    emit recording_toggled(recording);
}

void PlaybackControlWidget::on_playing_changed(bool playing) {
    if (playing)
        m_player->play();
    else
        m_player->stop();
}

void PlaybackControlWidget::on_playback_position_changed(double value) {
    // play() reads this at its next start and clamps it to at most 0.
    m_player->play_start_time = value;
}

void PlaybackControlWidget::on_playback_stopped() {
    m_view_model->set_playing(false);
    // The position returns to the stored start time, so the next play begins where the last one
    // did.
    m_view_model->set_position(m_player->play_start_time);
}

void PlaybackControlWidget::on_recorded_len_changed(double length) {
    // The recording's start lies the recorded length before its end, but at least 0.1 s: a length
    // of 0 gives -0.1, and 12.5 s gives -12.5.
    m_view_model->set_recording_start_time(-std::max(length, 0.1));
}

void PlaybackControlWidget::on_playback_time_changed(double time) {
    m_view_model->set_position(time);
}

}  // namespace veltrane::playback
