#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <portaudio.h>
#include <spdlog/logger.h>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "audio/devicerecord.h"
#include "audio/outputstream.h"
#include "audio/streamcontrol.h"
#include "core/array2d.h"

namespace veltrane::audio {
class AudioBackend;
}

namespace veltrane::playback {

enum class PlayState : int { STOPPED = 0, PLAYING = 1, STOPPING = 2 };

inline constexpr int DEFAULT_HISTORY_LENGTH_S = 30;

// Records the most recent seconds of captured audio and plays them back on
// an output device, from a chosen start, until the end of what was recorded
// when playback started.
//
// Times given to and by the player are seconds relative to the end of the
// recording (0 is its newest frame, negative values lie in the past). While
// the capture runs during playback, that end stays where it was at play(),
// so playback ends and its position keeps moving. Positions are those heard:
// the device plays what the callback wrote some time later, so playback ends
// once the last recorded frame has been heard.
//
// Thread contract: everything runs on the GUI thread except the output
// callback (audio thread), which never allocates, locks, logs or emits. The
// callback holds the state it shares with the player (atomics and the
// recorded storage), not the player: a stream abandoned to a driver that
// never returned may call back after the player is gone, and then plays
// silence. Replacing the storage (history length or channel count changed)
// publishes the new one at once; the old one is set aside until no callback
// reads it, so a callback that stalls never holds up the GUI thread. The
// player's tick (running while it plays) reads what the callback published
// and reports it as signals.
class Player : public QObject {
    Q_OBJECT
public:
    using StreamOpener = std::function<std::unique_ptr<audio::OutputStream>(const audio::DeviceRecord&,
                                                                            audio::OutputCallback)>;

    // Frames kept beyond the history: a display tick may push a whole
    // capture ring (about 2.7 s) while a callback reads the oldest frames.
    static constexpr std::int64_t kOverwriteGuard = 131072 + 2048;
    static constexpr std::int64_t kMarginFrames = 262144;
    static constexpr int kTickMs = 10;
    // An output stream that stopped calling back for this long is dead.
    static constexpr int kOutputLostMs = 3000;
    // Silence played after the end before the stream closes, beyond the
    // latency the stream reports: PipeWire's PulseAudio front-end holds up
    // to about a second more than it says, and closing drops what it holds.
    static constexpr std::int64_t kEndTailFrames = 72000;

    // Plays on the backend's output devices, in their order.
    explicit Player(QObject* parent = nullptr);
    // `opener` replaces the backend's open_output_stream (tests).
    Player(audio::AudioBackend& backend, QObject* parent, StreamOpener opener = {});
    ~Player() override;

    int history_sec() const { return m_history_sec; }
    std::int64_t history_samples() const;
    std::int64_t recorded_len() const { return m_recorded_len; }
    // Frames recorded since the start (absolute index of the next one).
    std::int64_t offset() const;
    std::int64_t play_offset() const;
    PlayState state() const;
    bool is_stopped() const { return state() == PlayState::STOPPED; }
    bool has_stream() const { return m_stream != nullptr; }
    // The device of the last stream opened.
    const std::optional<audio::DeviceRecord>& device() const { return m_device; }
    // Replaced storages still held because a callback may be reading them.
    std::size_t storages_kept_aside() const;
    // Channels of the recording.
    std::size_t channels() const;
    // The newest `frames` recorded frames (at most recorded_len()), oldest
    // first, interleaved, exactly as captured.
    std::vector<float> recorded_frames(std::int64_t frames) const;
    // While set, play() only logs why it waits (another source has the
    // output device) and reports itself stopped.
    void set_output_taken(const QString& reason) { m_outputTaken = reason; }

    // Where the next playback starts: exactly 0.0 is the oldest recorded
    // frame, a negative value is relative to the newest one.
    double play_start_time = 0.0;

public slots:
    void handle_new_data(const veltrane::Array2D& data);
    // Throws "History must have positive length" for new_len <= 0.
    void set_history_seconds(int new_len);
    void play();
    void stop();
    void on_stopping();
    // Reports what the callback published; runs every kTickMs while playing.
    void tick();

signals:
    void stopping();
    void stopped();
    void recorded_length_changed(double seconds);
    void playback_time_changed(double seconds);

private:
    struct Storage;
    struct Reader;
    struct Shared;
    void replace_storage(std::unique_ptr<Storage> next);
    // Frees the set-aside storages that no callback reads any more.
    void release_storage();
    bool open_stream();
    // Stops and drops the stream; a driver that does not return in time
    // leaves it abandoned, never touched again.
    void drop_stream();
    // Drops the reader of a stream that can no longer call back.
    void forget(Reader* reader);
    double position_of(std::int64_t frame) const;
    // The position being heard now, in seconds.
    double audible_position() const;
    void report_position(double position);
    void report_status_flags();

    std::shared_ptr<spdlog::logger> m_logger;
    audio::AudioBackend& m_backend;
    StreamOpener m_opener;
    audio::StreamControl m_control;
    QTimer m_tick;

    int m_history_sec = DEFAULT_HISTORY_LENGTH_S;
    std::int64_t m_recorded_len = 0;
    std::int64_t m_start = 0;
    std::unique_ptr<audio::OutputStream> m_stream;
    std::optional<audio::DeviceRecord> m_device;
    std::shared_ptr<Shared> m_shared;
    // The open stream's claim, owned by m_shared.
    Reader* m_reader = nullptr;

    // The tick's view of the callback's progress.
    double m_reported_position = 1.0;
    std::uint64_t m_seen_callbacks = 0;
    QElapsedTimer m_since_callback;
    QString m_outputTaken;
};

}  // namespace veltrane::playback
