/*
 * Plays the selected signal kind on an output device and fades it in and out without clicks. The
 * constructor builds one generator per kind and hands their settings view models to the QML view
 * model. A single atomic word holds the play state in its low two bits and a fade frame count
 * above them. The GUI thread moves it in request(), and the audio thread moves it in process(),
 * both by compare-and-swap. The callback queues log events and raises m_rampFinished once a
 * fade-out and its tail of silence are over. A GUI timer polls both and then stops the stream. A
 * device change opens the new stream, stops the old one before the new one starts, and restores
 * the old stream and device if anything throws.
 */
#include "generators/generator_widget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QComboBox>
#include <QErrorMessage>
#include <QWidget>

#include "audio/audiobackend.h"
#include "core/csvwriter.h"
#include "core/log.h"
#include "generators/burstgenerator.h"
#include "generators/generator_settings_dialog.h"
#include "generators/generator_view_model.h"
#include "generators/pinkgenerator.h"
#include "generators/sinegenerator.h"
#include "generators/sweepgenerator.h"
#include "generators/whitegenerator.h"

namespace veltrane::generators {

namespace {
// Names the three output flags that are set, joined by commas, so underflow plus priming gives
// "output underflow, priming output". When none of the three is set (an input-only flag, for
// example), the raw number is printed instead.
QString status_text(unsigned long flags) {
    QStringList names;
    if (flags & paOutputUnderflow)
        names << "output underflow";
    if (flags & paOutputOverflow)
        names << "output overflow";
    if (flags & paPrimingOutput)
        names << "priming output";
    if (names.isEmpty())
        names << QString::number(flags);
    return names.join(", ");
}
}  // namespace

// Delegates with the process-wide backend instance.
Generator_Widget::Generator_Widget(QObject* parent)
    : Generator_Widget(parent, audio::AudioBackend::instance()) {}

Generator_Widget::Generator_Widget(QObject* parent, audio::AudioBackend& backend)
    : docks::AudioWidget(parent), m_backend(backend), m_logger(logging::get("generator")) {
    // The settings view models are the widget's: a dock that switches away
    // takes them along.
    auto sine = std::make_unique<SineGenerator>(this);
    auto white = std::make_unique<WhiteGenerator>(this);
    auto pink = std::make_unique<PinkGenerator>(this);
    auto sweep = std::make_unique<SweepGenerator>(this);
    auto burst = std::make_unique<BurstGenerator>(this);
    // The names and views lists start empty and are filled below in array order. The view-model
    // pointers are taken before the move, and moving a unique_ptr leaves the generator where it
    // is, so the pointers stay valid.
    Generator_View_Model::Kinds kinds{{},
                                      {},
                                      sine->sine_view_model(),
                                      static_cast<White_Generator_Settings_View_Model*>(white->view_model()),
                                      static_cast<Pink_Generator_Settings_View_Model*>(pink->view_model()),
                                      sweep->sweep_view_model(),
                                      burst->burst_view_model()};
    // This order fixes the kind index: generatorIndex() indexes this array, and the names and
    // views lists below are appended in the same order.
    m_generators = {std::move(sine), std::move(white), std::move(pink), std::move(sweep), std::move(burst)};
    for (const auto& g : m_generators) {
        kinds.names << g->name();
        kinds.views << g->qml_file_name();
    }
    // Built only once the kinds are complete. Its stateChanged signal is what turns a play or stop
    // click into request().
    m_view_model = new Generator_View_Model(kinds, this);
    connect(m_view_model, &Generator_View_Model::stateChanged, this,
            &Generator_Widget::start_stop_button_toggle);

    // The timer runs only from a play request until the stream is stopped after a fade-out.
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &Generator_Widget::poll_callback);

    // Must come after m_view_model exists, because set_device writes the device name into it.
    choose_device();
    // If the parent is not a QWidget, qobject_cast gives null and the dialog has no parent window.
    m_settings_dialog = new Generator_Settings_Dialog(qobject_cast<QWidget*>(parent), this);
}

Generator_Widget::~Generator_Widget() {
    // Stops the timer first so that poll_callback cannot reach a stream that is being torn down.
    m_poll.stop();
    // Closing waits for a running callback; nothing it reads is gone yet.
    m_stream.reset();
    // The dialog belongs to the main window, which outlives many generators.
    delete m_settings_dialog.data();
}

QObject* Generator_Widget::view_model() {
    return m_view_model;
}

double Generator_Widget::t_start() const {
    const std::uint32_t w = m_play.load(std::memory_order_acquire);
    // In STARTING the word counts frames already faded in, so 72 frames gives 72 / SAMPLING_RATE
    // seconds. In any other state the result is 0.
    return state_of(w) == STARTING ? frames_of(w) / double(SAMPLING_RATE) : 0.0;
}

double Generator_Widget::t_stop() const {
    const std::uint32_t w = m_play.load(std::memory_order_acquire);
    // In STOPPING the word counts frames of fade still left. Outside STOPPING the whole
    // RAMP_LENGTH is reported.
    return state_of(w) == STOPPING ? frames_of(w) / double(SAMPLING_RATE) : RAMP_LENGTH;
}

std::unique_ptr<audio::OutputStream> Generator_Widget::open_stream(const audio::DeviceRecord& device) {
    // Each stream writes blocks of its own channel count.
    const int channels = m_backend.get_device_outputchannels_count(device);
    // The channel count is captured by value, so each stream keeps its own layout after a device
    // change. The lambda captures this, so the widget must outlive the stream, which is why
    // m_stream is destroyed first.
    return m_backend.open_output_stream(
        device, [this, channels](std::int16_t* out, unsigned long frames,
                                 const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status) {
            audio_callback(out, frames, channels, time, status);
        });
}

void Generator_Widget::choose_device() {
    // Tries the output devices in list order and keeps the first that opens. The start and stop
    // pair proves the stream really runs and leaves it stopped until play is requested. If every
    // device fails, no device is set.
    for (const auto& candidate : m_backend.output_devices) {
        m_logger->info("Opening the stream for device '{}'", candidate.name.toStdString());
        try {
            auto stream = open_stream(candidate);
            stream->start();
            stream->stop();
            set_stream(std::move(stream));
            set_device(candidate);
            m_logger->info("Stream opened successfully");
            return;
        } catch (const std::exception& e) {
            logging::log_with_trace(*m_logger, "Failed to open stream", e);
        }
    }
    set_device(std::nullopt);
}

void Generator_Widget::set_stream(std::unique_ptr<audio::OutputStream> stream) {
    m_stream = std::move(stream);
    // Tail of silence equals the output latency rounded up to whole frames plus one buffer, so a
    // latency of 0.01 s gives ceil(0.01 * SAMPLING_RATE) + FRAMES_PER_BUFFER. A null stream keeps
    // the previous tail value.
    if (m_stream)
        m_tailFrames.store(static_cast<std::int64_t>(std::ceil(m_stream->output_latency() * SAMPLING_RATE)) +
                               FRAMES_PER_BUFFER,
                           std::memory_order_relaxed);
}

void Generator_Widget::set_device(std::optional<audio::DeviceRecord> device) {
    m_device = std::move(device);
    m_view_model->setDeviceName(m_device ? m_device->name : tr("No output device"));
}

void Generator_Widget::settings_called(bool /*checked*/) {
    // The QPointer is null once the dialog has been deleted.
    if (!m_settings_dialog)
        return;
    m_settings_dialog->show();
    m_settings_dialog->raise();
    m_settings_dialog->activateWindow();
}

bool Generator_Widget::request(bool play) {
    // One compare-and-swap of state and fade position together, so the
    // callback never pairs a new state with an old time. A fade cut short
    // turns round at the gain it had reached instead of jumping (a click).
    std::uint32_t w = m_play.load(std::memory_order_acquire);
    for (;;) {
        const State s = state_of(w);
        // The fade position, capped at one full ramp.
        const std::uint32_t reached = std::min<std::uint32_t>(frames_of(w), kRampFrames);
        std::uint32_t next = 0;
        if (play) {
            if (s == STARTING || s == PLAYING)
                return false;
            // Examples: from STOPPED the fade starts at 0. From STOPPING with 40 frames left, it
            // starts at 40, so the gain resumes at 40/144.
            next = word(STARTING, s == STOPPING ? reached : 0);
        } else {
            if (s == STOPPED || s == STOPPING)
                return false;
            // From PLAYING a full ramp of 144 frames is left. From STARTING at 100, 100 frames are
            // left, so the gain falls from 100/144.
            next = word(STOPPING, s == STARTING ? reached : kRampFrames);
        }
        // On failure w is reloaded with the audio thread's newer word and the transition is worked
        // out again.
        if (m_play.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
}

void Generator_Widget::start_stop_button_toggle() {
    const bool play = m_view_model->isPlaying() != 0;
    // A stop only moves the word. The stream keeps running so that the callback can play the
    // fade-out and the tail, and poll_callback stops it afterwards.
    if (!request(play) || !play)
        return;
    m_poll.start();
    // Without a device the request stands: a device chosen later plays.
    if (!m_stream) {
        m_logger->warn("No output device: nothing to play");
        return;
    }
    try {
        // A failed start is only logged, and the word stays STARTING.
        m_stream->start();
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Failed to start the output stream", e);
    }
}

void Generator_Widget::poll_callback() {
    CallbackEvent event;
    // Drains every event the callback queued since the last tick. Events that did not fit in the
    // queue are only counted.
    while (m_events.pop(event)) {
        if (event.kind == CallbackEvent::Status)
            m_logger->info("Output stream status: {}", status_text(event.status).toStdString());
        else
            m_logger->info("stopping {:f} {}", event.t_stop, event.frames);
    }
    if (const auto dropped = m_events.take_dropped())
        m_logger->info("{} output stream events not logged", dropped);
    // exchange clears the flag, so each finished fade-out stops the stream once.
    if (m_rampFinished.exchange(false, std::memory_order_acquire))
        stop_stream_after_ramp();
}

void Generator_Widget::stop_stream_after_ramp() {
    // A play request since the fade-out ended keeps the stream running.
    if (state() != STOPPED)
        return;
    // The timer stops even when there is no stream. The next play request restarts it.
    m_poll.stop();
    if (!m_stream)
        return;
    try {
        m_stream->stop();
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Failed to stop the output stream", e);
    }
}

void Generator_Widget::audio_callback(std::int16_t* out, unsigned long frames, int channels,
                                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags status) {
    // The status is queued once per callback, not once per part.
    if (status)
        m_events.push({CallbackEvent::Status, status, 0.0, frames});
    // Blocks longer than the scratch are taken in parts, each a block of its own.
    while (frames > 0) {
        // With a scratch of 256 frames, a 1000-frame callback is processed as 256, 256, 256 and
        // 232 frames.
        const unsigned long n = std::min<unsigned long>(frames, FRAMES_PER_BUFFER);
        process(out, n, channels);
        out += n * static_cast<unsigned long>(channels);
        frames -= n;
    }
}

void Generator_Widget::process(std::int16_t* out, unsigned long frames, int channels) {
    std::uint32_t w = m_play.load(std::memory_order_acquire);
    // While stopped, m_frame does not advance, so the signal resumes at the time where it left
    // off.
    if (state_of(w) == STOPPED) {
        play_silence(out, frames, channels);
        return;
    }
    const std::span<double> x(m_x.data(), frames);
    const std::int64_t first = m_frame.load(std::memory_order_relaxed);
    // The kind index is read here on the audio thread. The generator fills x with the samples that
    // start at frame `first`.
    m_generators[static_cast<std::size_t>(m_view_model->generatorIndex())]->signal(first, x);

    // The block's ramp follows from the one word that its transition
    // replaced: a request that the GUI thread stored meanwhile fails the
    // exchange, and the ramp is worked out again from that request, so a
    // block never carries two ramps nor leaves a state its gain did not reach.
    const auto n_frames = static_cast<std::uint32_t>(frames);
    for (;;) {
        const State s = state_of(w);
        if (s == STOPPED || s == PLAYING)
            break;
        const std::uint32_t at = frames_of(w);
        // STARTING at 100 with 64 frames: 164 > 144, so the word becomes PLAYING. STOPPING at 144
        // with 64 frames leaves 80. STOPPING at 40 with 64 frames becomes STOPPED. When exactly
        // `at` frames remain, the word becomes STOPPING 0, and the next block finishes the fade at
        // gain 0 and moves it to STOPPED.
        const std::uint32_t next = s == STARTING ? (at + n_frames > kRampFrames ? word(PLAYING)
                                                                                 : word(STARTING, at + n_frames))
                                                 : (n_frames > at ? word(STOPPED) : word(STOPPING, at - n_frames));
        // On success w keeps the word that was replaced, so the switch below ramps this block from
        // where it began.
        if (m_play.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    switch (state_of(w)) {
        case STARTING:
            // Gain (start + n) / 144, capped at 1: from start 100 the gain reaches full after 44
            // frames.
            for (std::size_t n = 0; n < frames; ++n)
                x[n] *= std::min<double>(frames_of(w) + n, kRampFrames) / kRampFrames;
            break;
        case STOPPING: {
            const auto left = static_cast<std::int64_t>(frames_of(w));
            // One Stopping event is queued for every block of a fade-out.
            m_events.push({CallbackEvent::Stopping, 0, static_cast<double>(left) / SAMPLING_RATE, frames});
            // Gain (left − n) / 144, floored at 0: with 40 frames left, the samples from the 40th
            // onward are silent.
            for (std::size_t n = 0; n < frames; ++n)
                x[n] *= std::clamp<double>(static_cast<double>(left - static_cast<std::int64_t>(n)), 0.0,
                                           kRampFrames) /
                        kRampFrames;
            // Only in the block where the fade reaches zero, the silence countdown is armed with
            // the current stream's tail.
            if (left < static_cast<std::int64_t>(frames))
                m_tailLeft.store(m_tailFrames.load(std::memory_order_relaxed), std::memory_order_relaxed);
            break;
        }
        case STOPPED:
            // Stopped by the GUI thread (a lost output) while the block was made.
            play_silence(out, frames, channels);
            return;
        case PLAYING:
            break;
    }

    write_frames(x, out, channels);
    // Advances only for blocks that were written out, never for silence.
    m_frame.store(first + static_cast<std::int64_t>(frames), std::memory_order_relaxed);
}

void Generator_Widget::play_silence(std::int16_t* out, unsigned long frames, int channels) {
    std::fill(out, out + frames * static_cast<unsigned long>(channels), std::int16_t{0});
    const std::int64_t left = m_tailLeft.load(std::memory_order_relaxed);
    // Example: 300 frames left with blocks of 256. The first block leaves 44, and the second
    // drives the count to −212 and raises the flag. Because the count ends at or below zero, the
    // flag is raised once per fade-out.
    if (left > 0) {
        m_tailLeft.store(left - static_cast<std::int64_t>(frames), std::memory_order_relaxed);
        if (left <= static_cast<std::int64_t>(frames))
            m_rampFinished.store(true, std::memory_order_release);
    }
}

void Generator_Widget::write_frames(std::span<const double> x, std::int16_t* out, int channels) {
    const auto c = static_cast<std::size_t>(channels);
    if (c == 2) {
        // Stereo: the same sample goes into both channels of each frame.
        for (std::size_t n = 0; n < x.size(); ++n)
            out[2 * n] = out[2 * n + 1] = to_int16(x[n]);
        return;
    }
    // Many channels: four samples per 64-bit store.
    for (std::size_t n = 0; n < x.size(); ++n) {
        const std::int16_t v = to_int16(x[n]);
        // Multiplying by the repeat pattern copies the 16-bit value into all four lanes without
        // carries, so −1 (0xFFFF) becomes 0xFFFFFFFFFFFFFFFF. memcpy stores it without any
        // alignment requirement on `out`.
        const std::uint64_t four = static_cast<std::uint16_t>(v) * 0x0001000100010001ULL;
        std::int16_t* frame = out + n * c;
        std::size_t k = 0;
        // Six channels take one 4-sample store and then two single stores. Mono skips this loop.
        for (; k + 4 <= c; k += 4)
            std::memcpy(frame + k, &four, sizeof four);
        for (; k < c; ++k)
            frame[k] = v;
    }
}

void Generator_Widget::device_changed(int index) {
    // An index outside the device list, including −1 from an empty combo box, is ignored.
    if (index < 0 || index >= static_cast<int>(m_backend.output_devices.size()))
        return;
    const audio::DeviceRecord device = m_backend.output_devices[static_cast<std::size_t>(index)];
    // The old stream is taken out but kept running until the new one opens, so it can be restored
    // on failure.
    std::unique_ptr<audio::OutputStream> previous_stream = std::move(m_stream);
    const std::optional<audio::DeviceRecord> previous_device = m_device;
    m_logger->info("Trying to write to output device '{}'", device.name.toStdString());

    try {
        // The format check runs before any stream is touched. A failure here leaves the old stream
        // playing.
        m_backend.is_output_format_supported(device, paInt16);
    } catch (const std::exception& e) {
        on_device_change_error(std::move(previous_stream), previous_device,
                               QStringLiteral("Format is not supported: %1").arg(QString::fromUtf8(e.what())),
                               e);
        return;
    }
    try {
        auto stream = open_stream(device);
        // Two callbacks must never run at once on the shared state.
        if (previous_stream)
            previous_stream->stop();
        set_stream(std::move(stream));
        set_device(device);
        // Starting and then stopping a stream that should not sound checks the device the same way
        // choose_device does. A stream that should sound is left running.
        m_stream->start();
        const State s = state();
        if (s != STARTING && s != PLAYING)
            m_stream->stop();
    } catch (const std::exception& e) {
        on_device_change_error(
            std::move(previous_stream), previous_device,
            QStringLiteral("Failed to open output device: %1").arg(QString::fromUtf8(e.what())), e);
        return;
    }
    m_logger->info("Success");
    // The old stream is destroyed only after the new one has been proven.
    previous_stream.reset();
    if (m_settings_dialog)
        m_settings_dialog->show_device(index);
}

void Generator_Widget::on_device_change_error(std::unique_ptr<audio::OutputStream> previous_stream,
                                              std::optional<audio::DeviceRecord> previous_device,
                                              const QString& message, const std::exception& failure) {
    logging::log_with_trace(*m_logger, message.toStdString(), failure);
    try {
        // Stops whichever stream is current: the new one, if it got as far as set_stream,
        // otherwise the old one.
        if (m_stream)
            m_stream->stop();
        else if (previous_stream)
            previous_stream->stop();
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Failed to stop the output stream", e);
    }
    // Reinstates the old stream, left stopped, together with its latency tail.
    set_stream(std::move(previous_stream));
    set_device(previous_device);

    if (m_settings_dialog) {
        // One error box is created on first need, parented to the dialog, and reused afterwards.
        if (!m_errorMessage) {
            m_errorMessage = new QErrorMessage(m_settings_dialog);
            m_errorMessage->setWindowTitle(tr("Output device error"));
        }
        m_errorMessage->showMessage(
            "Impossible to use the selected output device, reverting to the previous one. Reason is: " +
            message);
        // Selecting the previous entry again runs device_changed for it: a
        // fresh stream there, playing if the generator plays.
        if (previous_device)
            m_settings_dialog->select_device(*previous_device);
    }
}

void Generator_Widget::cleanup() {
    // Stop, then close, then drop. A throw is logged and the stream is still released.
    m_poll.stop();
    if (!m_stream)
        return;
    try {
        m_stream->stop();
        m_stream->close();
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Error while cleaning up audio stream", e);
    }
    m_stream.reset();
}

void Generator_Widget::saveState(SettingsStore& settings) {
    // The kind index is saved first, then each kind's own settings, so every kind's settings
    // persist, not only the selected one's.
    settings.setValue("generator kind", m_view_model->generatorIndex());
    for (const auto& g : m_generators)
        g->view_model()->saveState(settings);
    if (m_settings_dialog)
        m_settings_dialog->saveState(settings);
}

std::string Generator_Widget::export_csv() const {
    CsvWriter csv({"kind", "parameter", "value"});
    const Generator* g = generator(m_view_model->generatorIndex());
    const State s = state();
    // Example rows: "sine,playing,1" followed by one "sine,name,value" row per setting. The kind
    // counts as playing while it is still fading in.
    csv << g->kind() << "playing" << (s == STARTING || s == PLAYING ? 1 : 0);
    csv.end_row();
    for (const auto& p : g->view_model()->parameters()) {
        csv << g->kind() << p.name << p.value;
        csv.end_row();
    }
    return csv.text();
}

void Generator_Widget::restoreState(const SettingsStore& settings) {
    // A missing key keeps the current index.
    m_view_model->setGeneratorIndex(settings.value<int>("generator kind", m_view_model->generatorIndex()));
    for (const auto& g : m_generators)
        g->view_model()->restoreState(settings);
    if (m_settings_dialog)
        m_settings_dialog->restoreState(settings);
}

}  // namespace veltrane::generators
