/*
 * Holds the recording and playing switches, the play position and the recording start time for the
 * view. Each setter that takes a time ignores a value that is not finite. The recording, playing
 * and position setters run inside guarded, while set_recording_start_time does not.
 */
#include "playback/playbackcontrolviewmodel.h"

#include <cmath>

#include "core/guard.h"
#include "core/property.h"

namespace veltrane::playback {

PlaybackControlViewModel::PlaybackControlViewModel(QObject* parent) : QObject(parent) {}

void PlaybackControlViewModel::set_recording(bool recording) {
    guarded([&] { set_if_changed(m_recording, recording, [&] { emit recording_changed(m_recording); }); });
}

void PlaybackControlViewModel::set_playing(bool playing) {
    guarded([&] { set_if_changed(m_playing, playing, [&] { emit playing_changed(m_playing); }); });
}

void PlaybackControlViewModel::set_position(double position) {
    if (!std::isfinite(position))
        return;
    guarded([&] { set_if_changed(m_position, position, [&] { emit position_changed(m_position); }); });
}

void PlaybackControlViewModel::set_recording_start_time(double time) {
    if (!std::isfinite(time))
        return;
    set_if_changed(m_recording_start_time, time, [&] { emit recording_start_time_changed(time); });
}

}  // namespace veltrane::playback
