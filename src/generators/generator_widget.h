#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <portaudio.h>
#include <spdlog/logger.h>
#include <QPointer>
#include <QTimer>

#include "audio/devicerecord.h"
#include "audio/outputstream.h"
#include "core/constants.h"
#include "docks/audiowidget.h"
#include "generators/callbackevents.h"
#include "generators/generator.h"
#include "generators/generator_settings_dialog.h"

#include <QErrorMessage>

namespace veltrane::audio {
class AudioBackend;
}

namespace veltrane::generators {

class Generator_View_Model;

// The generator dock: plays the selected kind on an output device, the same
// signal on every channel, fading in and out over RAMP_LENGTH.
//
// Thread contract: everything on the GUI thread except audio_callback (the
// output stream's audio thread). They share, each read and written whole:
// the play word (state and fade position in one atomic, so a new state never
// travels without its fade time), the kind index and the kinds' parameters.
// The callback never allocates, locks, logs or signals: it queues what is to
// be logged and raises a flag once a fade-out has ended and the output
// latency's worth of silence has followed it (a stop may drop what is still
// on the way to the device); a GUI timer polls both while the stream runs,
// and stops the stream there. Only one stream
// runs at a time: on a device change the old one stops before the new one
// starts.
class Generator_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    enum State : std::uint32_t { STOPPED = 0, STARTING = 1, PLAYING = 2, STOPPING = 3 };
    static constexpr double RAMP_LENGTH = 0.003;
    static constexpr int kRampFrames = 144;  // RAMP_LENGTH at SAMPLING_RATE
    static constexpr int DEFAULT_GENERATOR_KIND_INDEX = 0;
    // How often the GUI thread looks at the callback's news while playing.
    static constexpr int kPollMs = 10;

    explicit Generator_Widget(QObject* parent);
    // With a backend of the caller's (tests).
    Generator_Widget(QObject* parent, audio::AudioBackend& backend);
    ~Generator_Widget() override;

    QObject* view_model() override;
    Generator_View_Model* generator_view_model() const { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("Generator.qml"); }
    void set_buffer(audio::AudioBuffer* buffer) override { m_buffer = buffer; }
    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;
    void cleanup() override;

    // kind,parameter,value: the selected kind only (the signal a measurement
    // was made with), first whether it sounds ("playing", 1 or 0), then each
    // of its settings.
    bool exports_data() const override { return true; }
    std::string export_csv() const override;

    // Fills `frames` interleaved frames of `channels` 16-bit samples.
    void audio_callback(std::int16_t* out, unsigned long frames, int channels,
                        const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status);
    // x limited to -1 ... 1, times 32767, truncated toward zero; NaN gives 0.
    static std::int16_t to_int16(double x) {
        const double c = x >= -1.0 ? (x <= 1.0 ? x : 1.0) : (x < -1.0 ? -1.0 : 0.0);
        return static_cast<std::int16_t>(c * 32767.0);
    }

    State state() const { return state_of(m_play.load(std::memory_order_acquire)); }
    // Time elapsed in the fade-in and left in the fade-out, seconds.
    double t_start() const;
    double t_stop() const;
    // Signal time of the next frame to generate, seconds.
    double t() const { return static_cast<double>(m_frame.load(std::memory_order_relaxed)) / SAMPLING_RATE; }
    Generator* generator(int index) const { return m_generators.at(static_cast<std::size_t>(index)).get(); }
    // Replaces the signal of a kind (tests drive the callback with their own);
    // only while no stream runs.
    void set_generator(int index, std::unique_ptr<Generator> generator) {
        m_generators.at(static_cast<std::size_t>(index)) = std::move(generator);
    }
    const std::optional<audio::DeviceRecord>& device() const { return m_device; }
    audio::OutputStream* stream() const { return m_stream.get(); }
    Generator_Settings_Dialog* settings_dialog() const { return m_settings_dialog; }
    audio::AudioBackend& backend() const { return m_backend; }
    QErrorMessage* error_message() const { return m_errorMessage; }
    // Whether the callback has asked for the stream to stop and the GUI
    // thread has not yet looked.
    bool stop_requested() const { return m_rampFinished.load(std::memory_order_acquire); }

public slots:
    void handle_new_data(const veltrane::Array2D&) override {}
    void canvasUpdate() override {}
    void settings_called(bool checked) override;
    void start_stop_button_toggle();
    void device_changed(int index);
    void stop_stream_after_ramp();
    // Logs what the callback queued; stops the stream after a fade-out.
    void poll_callback();

private:
    static constexpr std::uint32_t word(State s, std::uint32_t frames = 0) { return s | (frames << 2); }
    static constexpr State state_of(std::uint32_t w) { return static_cast<State>(w & 3); }
    static constexpr std::uint32_t frames_of(std::uint32_t w) { return w >> 2; }

    // Moves the play word for a play or stop request; false when the state
    // already answers it.
    bool request(bool play);
    void choose_device();
    std::unique_ptr<audio::OutputStream> open_stream(const audio::DeviceRecord& device);
    void process(std::int16_t* out, unsigned long frames, int channels);
    // Zeros, counting down the silence owed after a fade-out.
    void play_silence(std::int16_t* out, unsigned long frames, int channels);
    // The same converted sample into every channel of each frame.
    static void write_frames(std::span<const double> x, std::int16_t* out, int channels);
    void on_device_change_error(std::unique_ptr<audio::OutputStream> previous_stream,
                                std::optional<audio::DeviceRecord> previous_device, const QString& message,
                                const std::exception& failure);
    void set_device(std::optional<audio::DeviceRecord> device);
    // Makes `stream` current (null for none) and takes its latency.
    void set_stream(std::unique_ptr<audio::OutputStream> stream);

    audio::AudioBackend& m_backend;
    std::shared_ptr<spdlog::logger> m_logger;
    audio::AudioBuffer* m_buffer = nullptr;
    std::array<std::unique_ptr<Generator>, 5> m_generators;
    Generator_View_Model* m_view_model;

    // Shared with the audio thread.
    std::atomic<std::uint32_t> m_play{word(STOPPED)};
    std::atomic<std::int64_t> m_frame{0};
    std::atomic<bool> m_rampFinished{false};
    // Silence to play after a fade-out before the stream may stop: the
    // current stream's output latency (set on the GUI thread) and what is
    // left of it (audio thread).
    std::atomic<std::int64_t> m_tailFrames{FRAMES_PER_BUFFER};
    std::atomic<std::int64_t> m_tailLeft{0};
    CallbackEvents m_events;
    // The callback's own scratch block.
    std::array<double, FRAMES_PER_BUFFER> m_x{};

    QTimer m_poll;
    std::optional<audio::DeviceRecord> m_device;
    QPointer<Generator_Settings_Dialog> m_settings_dialog;
    QPointer<QErrorMessage> m_errorMessage;
    // Last: it goes first, so no callback runs on a half-destroyed widget.
    std::unique_ptr<audio::OutputStream> m_stream;
};

}  // namespace veltrane::generators
