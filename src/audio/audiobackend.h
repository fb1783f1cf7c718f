#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <portaudio.h>
#include <spdlog/logger.h>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "audio/captureringbuffer.h"
#include "audio/capturestream.h"
#include "audio/devicerecord.h"
#include "audio/outputstream.h"
#include "audio/recordingaction.h"
#include "audio/retrybackoff.h"
#include "audio/streamcontrol.h"
#include "core/array2d.h"
#include "core/constants.h"

namespace veltrane::audio {

// The one audio device layer: device lists, the capture stream and its ring,
// block assembly, stream time, and creation of output streams. It watches
// the capture while recording and reports an input that stopped delivering.
//
// Thread contract: every method runs on the GUI thread. The capture callback
// (audio thread) only touches its RecordingAction. Stream opens, starts,
// stops and closes run on a StreamControl worker with a deadline; where the
// GUI thread need not know the result at once (a resume, a stop, a retry)
// it waits only a short budget and takes the result up on a later tick.
class AudioBackend : public QObject {
    Q_OBJECT
public:
    // 2 to the whole part of log2(3 s x 48000): about 2.73 s of capture.
    static constexpr std::size_t kCaptureRingFrames = 131072;
    // Longest wait for a stream start or stop before it counts as hung.
    static constexpr std::chrono::milliseconds kStreamControlDeadline{3000};
    // Silence of the callback, while recording, that means the input is lost;
    // before the first frames after a start a sound server may take longer.
    static constexpr double kInputLostSeconds = 1.0;
    static constexpr double kFirstFramesSeconds = 5.0;
    // How often a lost input is tried again: at first, and at the longest
    // while the device lists stay as they were.
    static constexpr std::chrono::milliseconds kReconnectInterval{3000};
    static constexpr std::chrono::milliseconds kReconnectMaxInterval{30000};
    // The longest the GUI thread waits for a resume, a stop or a reopen;
    // the worker finishes it after that.
    static constexpr std::chrono::milliseconds kResumeBudget{300};

    enum class Mode {
        Devices,   // initialise PortAudio, enumerate, open the first working input
        Detached,  // no PortAudio; capture is attached by hand (tests, benchmarks)
        Listing,   // initialise PortAudio and enumerate, open nothing (--list-devices)
    };

    // The process-wide backend, created at first use.
    static AudioBackend& instance();

    explicit AudioBackend(Mode mode = Mode::Devices, QObject* parent = nullptr);
    ~AudioBackend() override;

    std::vector<DeviceRecord> get_input_devices();
    std::vector<DeviceRecord> get_output_devices();
    QStringList get_readable_devices_list() const;
    QStringList get_readable_output_devices_list() const;
    static QString display_string(const DeviceRecord& device, bool input, bool isDefault);
    // Both lists, numbered as the Settings dialog orders them, the defaults
    // marked: what --list-devices prints.
    QString device_listing() const;
    // The input device named `nameOrNumber` (its name, or its number in the
    // listing): its position in input_devices, or -1.
    int find_input_device(const QString& nameOrNumber) const;
    // Why the device cannot capture or play at our rate where PortAudio's
    // own error would not say (a JACK server at another rate), or empty.
    static QString rate_problem(const DeviceRecord& device);

    // Waits up to the deadline: the dialog needs the answer.
    std::pair<bool, int> select_input_device(int index);
    // Why the last select_input_device failed, for the user.
    QString last_open_error() const { return m_lastOpenError; }
    std::pair<bool, int> select_first_channel(int channel);
    std::pair<bool, int> select_second_channel(int channel);
    void set_single_input();
    void set_duo_input();
    // The device's name and the device channel of each measured channel
    // (one, or two with duo input): what a calibration is looked up by.
    QString current_device_name() const { return device ? device->name : QString(); }
    std::vector<int> current_channels() const;

    int get_readable_current_device() const;
    QStringList get_readable_current_channels() const;
    int get_current_first_channel() const { return first_channel.value_or(0); }
    int get_current_second_channel() const { return second_channel.value_or(0); }
    int get_current_device_nchannels() const { return device ? device->max_input_channels : 0; }
    int get_device_outputchannels_count(const DeviceRecord& d) const { return d.max_output_channels; }

    struct OpenedStream {
        std::shared_ptr<CaptureStream> stream;
        std::shared_ptr<CaptureRingBuffer> ring;
        std::shared_ptr<RecordingAction> action;
        int nchannels = 0;
    };
    // Both run on the stream-control worker: they touch only PortAudio and
    // the logger.
    static OpenedStream open_stream(const DeviceRecord& device, spdlog::logger& logger);
    static void log_supported_input_formats(const DeviceRecord& device, spdlog::logger& logger);

    // Both may run on a stream-control worker: they touch only PortAudio.
    static std::unique_ptr<OutputStream> open_output_stream(const DeviceRecord& device,
                                                            OutputCallback callback);
    // Returns normally when supported; otherwise throws with PortAudio's error.
    static void is_output_format_supported(const DeviceRecord& device, PaSampleFormat format);

    double get_stream_time();

    // Whether the capture stopped delivering while recording (see input_lost_changed).
    bool input_lost() const { return m_inputLost; }
    // While the input is lost, the backend reopens the same device every
    // reconnect interval (by name and host API: a restarted sound server may
    // number its devices anew), waiting longer while nothing changes.
    void set_reconnect_interval(std::chrono::milliseconds interval) {
        m_backoff.set_first(interval);
        m_reconnect.setInterval(interval);
    }
    std::chrono::milliseconds reconnect_interval() const { return m_backoff.current(); }

    // Fresh device lists. PortAudio learns of devices that came or went only
    // when it is restarted, which closes every stream: done only while no
    // stream is open or being opened or closed (the input lost and dropped,
    // no output sounding: an idle generator holds none). Returns whether the
    // lists were enumerated again.
    bool refresh_devices();

    // Detached mode: capture from a ring filled by hand.
    void attach_capture(std::shared_ptr<RecordingAction> action, int nchannels);
    // Detached mode: where stream times come from (defaults to 0).
    void set_stream_time_source(std::function<double()> source) { m_timeSource = std::move(source); }
    // While set, get_stream_time() reads this clock: another source (an
    // audio file) stands in for the capture. Empty: the stream's clock again.
    void set_clock_override(std::function<double()> clock) { m_clockOverride = std::move(clock); }
    // Something that owns the output device now (an audio file playing
    // through it), and why; empty when it is free. The generator waits.
    void set_output_claim(const QString& reason) {
        if (reason == m_outputClaim)
            return;
        m_outputClaim = reason;
        emit output_claim_changed(m_outputClaim);
    }
    const QString& output_claim() const { return m_outputClaim; }

    // State, readable by the settings dialog and the statistics tab.
    bool duo_input = false;
    std::vector<DeviceRecord> input_devices;
    std::vector<DeviceRecord> output_devices;
    std::optional<DeviceRecord> device;
    std::optional<int> first_channel;
    std::optional<int> second_channel;
    std::shared_ptr<CaptureStream> stream;
    std::shared_ptr<CaptureRingBuffer> ringBuffer;
    std::shared_ptr<RecordingAction> action;
    int nchannels_max = 0;
    // Input overflows over the whole run, across streams.
    std::uint64_t xruns = 0;
    std::uint64_t chunk_number = 0;
    std::vector<DeviceRecord> devices_with_timing_errors;
    double stream_start_time = 0.0;
    std::int64_t stream_read_index = 0;

public slots:
    void fetchAudioData();
    void pause();
    void restart();
    void close();

signals:
    // `block` is reused for the next block: receivers that keep it must copy it.
    void new_data_available(const veltrane::Array2D& block, double time, bool overflow);
    void underflow();
    // The capture stopped delivering while recording (true), or delivers again.
    void input_lost_changed(bool lost);
    // input_devices and output_devices were enumerated again.
    void devices_changed();
    // The device or the channels measured changed.
    void input_changed();
    void output_claim_changed(const QString& reason);

private:
    std::vector<DeviceRecord> enumerate(bool input);
    QStringList readable_list(const std::vector<DeviceRecord>& devices, bool input) const;
    void set_default_channels();
    // Start or stop `s` through the stream control. Throws the driver's error,
    // or an Error when the call overran its deadline (`s` is then dropped
    // here; the call that hangs holds it and closes it if it ever returns).
    void control(std::shared_ptr<CaptureStream>& s, bool start);
    // Drop `s`; it closes on the worker.
    void drop_stream(std::shared_ptr<CaptureStream>& s);
    // Overflows of the current action not yet added to xruns.
    bool take_new_overflows();
    void use_action(std::shared_ptr<RecordingAction> newAction);
    // Opens and starts a stream on `candidate`; on failure logs `failure`
    // (at DEBUG when null), closes what was opened and returns false.
    bool try_open(const DeviceRecord& candidate, OpenedStream& opened, const char* failure);
    // Restarts PortAudio and enumerates again; `device` follows its name.
    bool reinitialise();
    // Whether PortAudio may be restarted now: no stream open, and no call on
    // one under way or hung anywhere in the process.
    bool may_reinitialise() const;
    // Opens and starts a capture on the worker, waiting at most the resume
    // budget; follow_up() adopts it when it is done.
    void open_async(const DeviceRecord& candidate);
    // Takes up what the worker finished since: a start, a stop, an open.
    void follow_up();
    // Forgets an open under way; what it opens is closed.
    void discard_opening();
    // One try to get a lost input back.
    void retry_input();
    // Drops the stream of a lost input once it has stopped; whether it did.
    bool drop_dead_stream();
    // Makes an opened stream the capture.
    void adopt(OpenedStream&& opened, const DeviceRecord& candidate);
    // Block times start again from the next block.
    void reset_block_timing();
    void watch_capture(bool on);
    void check_capture();
    void set_input_lost(bool lost, const char* reason = nullptr);
    void note_lag(double readTime, double streamTime);

    std::shared_ptr<spdlog::logger> m_logger;
    Mode m_mode;
    bool m_paInitialised = false;
    QString m_lastOpenError;
    std::function<double()> m_timeSource;
    std::function<double()> m_clockOverride;
    QString m_outputClaim;
    Array2D m_block;
    StreamControl m_control{kStreamControlDeadline};
    // Overflows of the current action already in xruns.
    std::uint64_t m_actionOverflows = 0;
    // Watching the capture: on while recording with a stream.
    bool m_watching = false;
    bool m_inputLost = false;
    // Recording: the capture should run (between restart and pause).
    bool m_running = false;
    bool m_closed = false;
    QTimer m_reconnect;
    RetryBackoff m_backoff{kReconnectInterval, kReconnectMaxInterval};
    // The names of the devices at the last listing: a try after which they
    // differ starts the waits again from the first.
    QStringList m_deviceNames;
    bool m_devicesChanged = false;
    // Work on the capture that the GUI thread did not wait for.
    struct StreamJob {
        StreamControl::TicketPtr ticket;
        const CaptureStream* target = nullptr;
        explicit operator bool() const { return static_cast<bool>(ticket); }
    };
    StreamJob m_starting;
    StreamJob m_stopping;
    struct Opening {
        StreamControl::TicketPtr ticket;
        std::shared_ptr<OpenedStream> opened;
        DeviceRecord candidate;
    };
    std::optional<Opening> m_opening;
    bool m_framesSinceStart = false;
    std::uint64_t m_lastFrames = 0;
    QElapsedTimer m_sinceFrames;
    // Stream time at which the current lag began; < 0 while not lagging.
    double m_lagSince = -1.0;
    bool m_lagReported = false;
};

}  // namespace veltrane::audio
