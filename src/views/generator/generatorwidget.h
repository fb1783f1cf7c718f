#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <portaudio.h>
#include <spdlog/logger.h>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "audio/callbackgate.h"
#include "audio/devicerecord.h"
#include "audio/outputstream.h"
#include "audio/streamcontrol.h"
#include "core/constants.h"
#include "docks/audiowidget.h"
#include "views/generator/callbackevents.h"
#include "views/generator/generator.h"
#include "views/generator/generatorsettingsdialog.h"

#include <QErrorMessage>

namespace veltrane::audio {
class AudioBackend;
}

namespace veltrane::views {
class ViewSettings;
}

namespace veltrane::generators {

class Generator_View_Model;

// The generator dock: plays the selected kind on an output device, the same
// signal on every channel, fading in and out over RAMP_LENGTH.
//
// The output stream is open only while the generator sounds: a play request
// opens and starts it, and once a fade-out has ended and the output
// latency's worth of silence has followed it, the stream is closed and the
// device released (opening costs a few milliseconds; a capture restarted by
// the sound server meanwhile, or another program, can have the device).
// Every open, start, stop and close runs on a stream-control worker: the
// GUI thread waits for one at most a short budget, never for a driver that
// hangs (a sound server suspended or gone).
//
// Thread contract: everything on the GUI thread except audio_callback (the
// output stream's audio thread, entered only through the gate, which
// cleanup() shuts). They share, each read and written whole: the play word
// (state and fade position in one atomic, so a new state never travels
// without its fade time), the kind index and the kinds' parameters, the
// callback count and whether the silence after a fade-out is complete. The
// callback never allocates, locks, logs or signals: it queues what is to be
// logged, and a GUI timer polls while anything runs. That timer also
// watches the callback: a stream that stops calling back while the
// generator sounds is an output lost.
class Generator_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    enum State : std::uint32_t { STOPPED = 0, STARTING = 1, PLAYING = 2, STOPPING = 3 };
    static constexpr double RAMP_LENGTH = 0.003;
    static constexpr int kRampFrames = 144;  // RAMP_LENGTH at SAMPLING_RATE
    static constexpr int DEFAULT_GENERATOR_KIND_INDEX = 0;
    // How often the GUI thread looks at the callback's news while anything runs.
    static constexpr int kPollMs = 10;
    // A stream that has not called back for this long while sounding is lost.
    static constexpr int kOutputLostMs = 3000;
    // How long the GUI thread waits for an open and start, or a format check,
    // before it lets the worker finish on its own.
    static constexpr std::chrono::milliseconds kStartBudget{200};
    // The longest cleanup() waits for a fade-out to be heard.
    static constexpr std::chrono::milliseconds kFadeWaitLimit{1000};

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
    // Fades a sounding generator out (waiting at most the fade and the
    // output latency, bounded by kFadeWaitLimit), then lets the stream close
    // on the worker. No callback reaches the widget afterwards.
    void cleanup() override;

    // kind,parameter,value: the selected kind only (the signal a measurement
    // was made with), first whether it sounds ("playing", 1 or 0), then each
    // of its settings.
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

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
    // The open output stream, if any (none while stopped and silent).
    audio::OutputStream* stream() const { return m_stream.get(); }
    // Whether a stream is open or being opened, or a job on it is under way.
    bool busy();
    // The kind and each kind's parameters, stored under their keys and set in
    // the dock itself (QML sets the view models, which the settings follow),
    // then the output device, chosen in the settings dialog.
    views::ViewSettings& settings() const { return *m_settings; }
    Generator_Settings_Dialog* settings_dialog() const { return m_settings_dialog; }
    audio::AudioBackend& backend() const { return m_backend; }
    QErrorMessage* error_message() const { return m_errorMessage; }

public slots:
    void handle_new_data(const veltrane::Array2D&) override {}
    void canvasUpdate() override {}
    void settings_called(bool checked) override;
    void start_stop_button_toggle();
    // The output device taken by something else (an audio file playing
    // through it): a playing generator stops and says why, and none starts
    // until it is free.
    void output_claimed(const QString& reason);
    void device_changed(int index);
    // Closes the stream once the fade-out and the silence after it are done.
    void stop_stream_after_ramp();
    // Logs what the callback queued, watches it, and moves the stream on.
    void poll_callback();

private:
    static constexpr std::uint32_t word(State s, std::uint32_t frames = 0) { return s | (frames << 2); }
    static constexpr State state_of(std::uint32_t w) { return static_cast<State>(w & 3); }
    static constexpr std::uint32_t frames_of(std::uint32_t w) { return w >> 2; }

    // A job under way on the worker whose end matters to the GUI thread.
    struct Pending {
        enum Kind { Open, Check } kind;
        audio::StreamControl::TicketPtr ticket;
        audio::DeviceRecord device;
        // Open: where the worker leaves the started stream.
        std::shared_ptr<std::unique_ptr<audio::OutputStream>> opened;
        // Check: the combo box entry chosen.
        int index = -1;
    };

    // Moves the play word for a play or stop request; false when the state
    // already answers it.
    bool request(bool play);
    void choose_device();
    // Brings the stream in line with what is asked: opens it when the
    // generator should sound, closes it once silent, moves it to another
    // device after a fade-out.
    void reconcile();
    void open_stream();
    void finish(Pending& job, audio::StreamControl::Outcome outcome);
    // Hands the stream to the worker to stop and close, waiting at most `budget`.
    void release_stream(std::chrono::milliseconds budget = {});
    // The output stopped: back to stopped, shown in the dock and logged.
    void output_lost(const std::string& reason);
    void watch_callbacks();
    void log_callback_events();
    void process(std::int16_t* out, unsigned long frames, int channels);
    // Zeros, counting down the silence owed after a fade-out.
    void play_silence(std::int16_t* out, unsigned long frames, int channels);
    // The same converted sample into every channel of each frame.
    static void write_frames(std::span<const double> x, std::int16_t* out, int channels);
    void on_device_change_error(const std::optional<audio::DeviceRecord>& previous_device,
                                const QString& message, const std::exception_ptr& failure);
    void set_device(std::optional<audio::DeviceRecord> device);
    // The backend listed its devices again: the same device under its new number.
    void devices_changed();
    // Keeps the poll timer running while anything is under way.
    void update_poll();
    void declare_settings();
    // A change made in a view model: the setting follows, with nothing to apply.
    void follow(const QString& key, const QVariant& value);

    audio::AudioBackend& m_backend;
    std::shared_ptr<spdlog::logger> m_logger;
    audio::AudioBuffer* m_buffer = nullptr;
    std::array<std::unique_ptr<Generator>, 5> m_generators;
    Generator_View_Model* m_view_model;

    // Shared with the audio thread.
    std::shared_ptr<audio::CallbackGate> m_gate = std::make_shared<audio::CallbackGate>();
    std::atomic<std::uint32_t> m_play{word(STOPPED)};
    std::atomic<std::int64_t> m_frame{0};
    std::atomic<std::uint64_t> m_callbacks{0};
    // Silence to play after a fade-out before the stream may close: the
    // current stream's output latency and a block (set on the GUI thread),
    // and what is left of it (audio thread). `m_quiet` is cleared by every
    // sounding block and set once that silence is complete.
    std::atomic<std::int64_t> m_tailFrames{FRAMES_PER_BUFFER};
    std::atomic<std::int64_t> m_tailLeft{0};
    std::atomic<bool> m_quiet{true};
    CallbackEvents m_events;
    // The callback's own scratch block.
    std::array<double, FRAMES_PER_BUFFER> m_x{};

    audio::StreamControl m_control;
    std::deque<Pending> m_pending;
    // Closes handed to the worker, to log if they fail.
    std::vector<audio::StreamControl::TicketPtr> m_closing;
    QTimer m_poll;
    std::optional<audio::DeviceRecord> m_device;
    // The device the open stream plays on, and the one used before a
    // device change that is still under way.
    std::optional<audio::DeviceRecord> m_streamDevice;
    std::optional<audio::DeviceRecord> m_previousDevice;
    std::uint64_t m_seenCallbacks = 0;
    QElapsedTimer m_sinceCallback;
    bool m_cleanedUp = false;
    views::ViewSettings* m_settings = nullptr;  // a child
    bool m_following = false;
    bool m_restoring = false;
    QPointer<Generator_Settings_Dialog> m_settings_dialog;
    QPointer<QErrorMessage> m_errorMessage;
    std::unique_ptr<audio::OutputStream> m_stream;
};

}  // namespace veltrane::generators
