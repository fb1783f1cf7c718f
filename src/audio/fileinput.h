#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <spdlog/logger.h>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "audio/audiofilereader.h"
#include "audio/devicerecord.h"
#include "audio/outputstream.h"
#include "audio/streamcontrol.h"
#include "core/array2d.h"

namespace veltrane::audio {

class AudioBackend;
class CaptureRingBuffer;

// An audio file standing in for the capture: fetch() hands out 512-frame
// blocks through new_data_available exactly as the backend does, so the
// history, the views, the meters and the player take them as captured.
//
// Playing in real time, the blocks follow either the output device, which
// plays the file ("play through", the default: what the views show is
// what is heard), or the clock. At full speed, each fetch() reads as much
// as its time budget allows.
//
// Block times run on with the feed (never back at a seek or a loop), like
// a stream clock; clock() is that time now, for the views that scroll
// between blocks. The file's own time is position().
//
// Thread contract: GUI thread only, except the output callback (audio
// thread), which shares only an SPSC ring and atomics and never allocates,
// locks or logs.
class FileInput : public QObject {
    Q_OBJECT
public:
    using StreamOpener = std::function<std::unique_ptr<OutputStream>(const DeviceRecord&, OutputCallback)>;

    // How far the reading runs ahead of what the output device has played.
    static constexpr std::int64_t kLookAheadFrames = 12288;
    // How long a full-speed fetch may take before it hands back.
    static constexpr int kFullSpeedBudgetMs = 40;

    // Throws when the file cannot be opened. `duo`: two channels for the
    // views (the file's first two, or the one of a mono file twice).
    FileInput(const QString& path, bool duo, AudioBackend& backend, QObject* parent = nullptr,
              StreamOpener opener = {});
    ~FileInput() override;

    const QString& path() const { return m_path; }
    QString file_name() const;
    const AudioFileReader& reader() const { return *m_reader; }
    double duration() const { return m_reader->duration(); }
    // Seconds into the file of the last block handed out.
    double position() const;
    bool playing() const { return m_playing; }
    bool loop() const { return m_loop; }
    bool play_through() const { return m_playThrough; }
    bool full_speed() const { return m_fullSpeed; }
    bool output_open() const { return m_stream != nullptr; }
    // The file's channels that feed the views (0-based).
    int first_channel() const { return m_first; }
    int second_channel() const { return m_second; }
    bool duo() const { return m_duo; }
    double clock() const;

    void set_loop(bool loop) { m_loop = loop; }
    // Opens or closes the output stream; without a device the clock paces.
    void set_play_through(bool on);
    void set_channels(int first, int second);
    void set_full_speed(bool on);
    void play();
    void pause();
    // Seconds into the file.
    void seek(double seconds);

    // Hands out the blocks now due. A failure to read stops the input and
    // is reported through failed().
    void fetch();

signals:
    void new_data_available(const veltrane::Array2D& block, double time, bool overflow);
    void playing_changed(bool playing);
    void position_changed(double seconds);
    // The end was reached (without looping).
    void finished();
    // The file cannot be read on; the input has stopped.
    void failed(const QString& message);

private:
    struct Shared;
    void apply_channels();
    // Reads file frames into the pending queue (and the output ring).
    std::size_t read_ahead(std::size_t frames);
    void emit_blocks(std::int64_t frames);
    bool open_output();
    void close_output();
    void restart_pacing();
    void fail(const QString& message);

    std::shared_ptr<spdlog::logger> m_logger;
    AudioBackend& m_backend;
    StreamOpener m_opener;
    StreamControl m_control;
    QString m_path;
    std::unique_ptr<AudioFileReader> m_reader;
    bool m_duo;
    int m_first = 0;
    int m_second = 0;
    bool m_playing = false;
    bool m_loop = false;
    bool m_playThrough = true;
    bool m_fullSpeed = false;
    bool m_failed = false;
    bool m_atEnd = false;
    // Read but not yet handed out: interleaved frames of the views' channels.
    std::deque<float> m_pending;
    std::vector<float> m_readBuffer;
    Array2D m_block;
    // File position (output rate) of the first pending frame.
    std::int64_t m_pendingStart = 0;
    // Frames handed out since the input opened: the block times.
    std::int64_t m_emittedTotal = 0;
    // Pacing since the last (re)start: frames handed out, and the output's
    // count or the clock at that start.
    std::int64_t m_emittedSince = 0;
    std::uint64_t m_consumedBase = 0;
    QElapsedTimer m_wall;
    QElapsedTimer m_existence;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<OutputStream> m_stream;
};

}  // namespace veltrane::audio
