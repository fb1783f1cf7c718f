/*
 * Holds the state of the file transport bar and turns the bar's actions into request signals. The
 * main window's setters update fields and emit change signals. Of the slots, set_loop,
 * set_play_through and set_full_speed change their own flag. The channel, play, seek, open, close,
 * save and record slots only emit requests; the state is set back from outside, for example
 * through set_channels. Every slot runs its work inside guarded.
 */
#include "playback/filetransportviewmodel.h"

#include <cmath>

#include "core/guard.h"
#include "core/property.h"

namespace veltrane::playback {

FileTransportViewModel::FileTransportViewModel(QObject* parent) : QObject(parent) {}

void FileTransportViewModel::set_file(const QString& name, const QString& info, double duration,
                                      const QStringList& channels) {
    // The four fields share file_changed, which is emitted even when no value changed.
    m_fileName = name;
    m_fileInfo = info;
    m_duration = duration;
    m_channelNames = channels;
    emit file_changed();
}

void FileTransportViewModel::set_active(bool active) {
    set_if_changed(m_active, active, [&] { emit active_changed(m_active); });
}

void FileTransportViewModel::set_position(double seconds) {
    // A position that is not finite is dropped without a signal.
    if (std::isfinite(seconds))
        set_if_changed(m_position, seconds, [&] { emit position_changed(m_position); });
}

void FileTransportViewModel::set_playing(bool playing) {
    set_if_changed(m_playing, playing, [&] { emit playing_changed(m_playing); });
}

void FileTransportViewModel::set_channels(bool duo, int first, int second) {
    // The three channel fields change together and share the single channels_changed signal.
    if (duo == m_duo && first == m_first && second == m_second)
        return;
    m_duo = duo;
    m_first = first;
    m_second = second;
    emit channels_changed();
}

void FileTransportViewModel::set_message(const QString& message) {
    set_if_changed(m_message, message, [&] { emit message_changed(m_message); });
}

void FileTransportViewModel::set_record(bool recording, const QString& status) {
    if (recording == m_recordingToFile && status == m_recordStatus)
        return;
    m_recordingToFile = recording;
    m_recordStatus = status;
    emit record_changed();
}

void FileTransportViewModel::set_loop(bool loop) {
    guarded([&] { set_if_changed(m_loop, loop, [&] { emit loop_changed(m_loop); }); });
}

void FileTransportViewModel::set_play_through(bool on) {
    guarded([&] { set_if_changed(m_playThrough, on, [&] { emit play_through_changed(m_playThrough); }); });
}

void FileTransportViewModel::set_full_speed(bool on) {
    guarded([&] { set_if_changed(m_fullSpeed, on, [&] { emit full_speed_changed(m_fullSpeed); }); });
}

void FileTransportViewModel::set_first_channel(int channel) {
    // Requests the new first channel together with the current second; m_first itself changes only
    // when the main window calls set_channels.
    guarded([&] { emit channels_requested(channel, m_second); });
}

void FileTransportViewModel::set_second_channel(int channel) {
    guarded([&] { emit channels_requested(m_first, channel); });
}

void FileTransportViewModel::toggle_play() {
    guarded([&] { emit play_toggled(); });
}

void FileTransportViewModel::seek(double seconds) {
    // A seek that is not finite never reaches the receivers.
    if (std::isfinite(seconds))
        guarded([&] { emit seek_requested(seconds); });
}

void FileTransportViewModel::close_file() {
    guarded([&] { emit close_requested(); });
}

void FileTransportViewModel::open_file() {
    guarded([&] { emit open_requested(); });
}

void FileTransportViewModel::save_history() {
    guarded([&] { emit save_history_requested(); });
}

void FileTransportViewModel::record_to_file() {
    guarded([&] { emit record_to_file_requested(); });
}

}  // namespace veltrane::playback
