#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <portaudio.h>
#include <spdlog/logger.h>

#include "audio/captureringbuffer.h"
#include "core/array2d.h"
#include "core/constants.h"

namespace veltrane::audio {

// PortAudio's description of one device, plus its position in PortAudio's
// device list. Records compare by that index.
struct DeviceRecord {
    QString name;
    int hostapi = -1;
    QString hostapi_name;
    int max_input_channels = 0;
    int max_output_channels = 0;
    double default_high_input_latency = 0.0;
    double default_high_output_latency = 0.0;
    int index = -1;

    bool operator==(const DeviceRecord& other) const { return index == other.index; }
};

// The recording job of one capture stream: where the callback writes and the
// count of input overflows it saw.
// Thread contract: the capture callback writes `ring` and increments
// `input_overflows`; the GUI thread reads both. Nothing else is shared.
struct RecordingAction {
    explicit RecordingAction(std::shared_ptr<CaptureRingBuffer> r) : ring(std::move(r)) {}
    std::shared_ptr<CaptureRingBuffer> ring;
    std::atomic<std::uint64_t> input_overflows{0};
};

// An open PortAudio input stream feeding a RecordingAction. Closing (or
// destroying) it stops the callback before the action can go away.
class CaptureStream {
public:
    CaptureStream(PaStream* stream, std::shared_ptr<RecordingAction> action);
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    void start();  // no-op when already running
    void stop();   // no-op when already stopped
    bool active() const;
    double time() const;  // PortAudio stream time, 0 when unreadable
    double latency() const;

private:
    PaStream* m_stream;
    std::shared_ptr<RecordingAction> m_action;
};

// Called on the audio thread: fill all `frames` x channels interleaved
// 16-bit samples of `out`. Must not allocate, lock or log.
using OutputCallback = std::function<void(std::int16_t* out, unsigned long frames,
                                          const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status)>;

// An open PortAudio output stream driven by an OutputCallback.
class OutputStream {
public:
    OutputStream() = default;
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    void start();
    void stop();
    void close();
    bool active() const;
    int channels() const { return m_channels; }

private:
    friend class AudioBackend;
    static int trampoline(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                          PaStreamCallbackFlags status, void* self);
    PaStream* m_stream = nullptr;
    OutputCallback m_callback;
    int m_channels = 0;
};

// The one audio device layer: device lists, the capture stream and its ring,
// block assembly, stream time, and creation of output streams.
//
// Thread contract: every method runs on the GUI thread. The capture callback
// (audio thread) only touches its RecordingAction.
class AudioBackend : public QObject {
    Q_OBJECT
public:
    // 2 to the whole part of log2(3 s x 48000): about 2.73 s of capture.
    static constexpr std::size_t kCaptureRingFrames = 131072;

    enum class Mode {
        Devices,   // initialise PortAudio, enumerate, open the first working input
        Detached,  // no PortAudio; capture is attached by hand (tests, benchmarks)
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

    std::pair<bool, int> select_input_device(int index);
    std::pair<bool, int> select_first_channel(int channel);
    std::pair<bool, int> select_second_channel(int channel);
    void set_single_input() { duo_input = false; }
    void set_duo_input() { duo_input = true; }

    int get_readable_current_device() const;
    QStringList get_readable_current_channels() const;
    int get_current_first_channel() const { return first_channel.value_or(0); }
    int get_current_second_channel() const { return second_channel.value_or(0); }
    int get_current_device_nchannels() const { return device ? device->max_input_channels : 0; }
    int get_device_outputchannels_count(const DeviceRecord& d) const { return d.max_output_channels; }

    struct OpenedStream {
        std::unique_ptr<CaptureStream> stream;
        std::shared_ptr<CaptureRingBuffer> ring;
        std::shared_ptr<RecordingAction> action;
        int nchannels = 0;
    };
    OpenedStream open_stream(const DeviceRecord& device);
    void log_supported_input_formats(const DeviceRecord& device);

    std::unique_ptr<OutputStream> open_output_stream(const DeviceRecord& device, OutputCallback callback);
    // Returns normally when supported; otherwise throws with PortAudio's error.
    void is_output_format_supported(const DeviceRecord& device, PaSampleFormat format);

    double get_stream_time();

    // Detached mode: capture from a ring filled by hand.
    void attach_capture(std::shared_ptr<RecordingAction> action, int nchannels);
    // Detached mode: where stream times come from (defaults to 0).
    void set_stream_time_source(std::function<double()> source) { m_timeSource = std::move(source); }

    // State, readable by the settings dialog and the statistics tab.
    bool duo_input = false;
    std::vector<DeviceRecord> input_devices;
    std::vector<DeviceRecord> output_devices;
    std::optional<DeviceRecord> device;
    std::optional<int> first_channel;
    std::optional<int> second_channel;
    std::unique_ptr<CaptureStream> stream;
    std::shared_ptr<CaptureRingBuffer> ringBuffer;
    std::shared_ptr<RecordingAction> action;
    int nchannels_max = 0;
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

private:
    std::vector<DeviceRecord> enumerate(bool input);
    void set_default_channels();

    std::shared_ptr<spdlog::logger> m_logger;
    Mode m_mode;
    bool m_paInitialised = false;
    std::function<double()> m_timeSource;
    Array2D m_block;
};

}  // namespace veltrane::audio
