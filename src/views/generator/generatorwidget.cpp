#include "views/generator/generatorwidget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <QComboBox>
#include <QErrorMessage>
#include <QWidget>

#include "audio/audiobackend.h"
#include "core/csvwriter.h"
#include "core/error.h"
#include "core/log.h"
#include "views/common/viewsettings.h"
#include "views/generator/burstgenerator.h"
#include "views/generator/generatorsettingsdialog.h"
#include "views/generator/generatorviewmodel.h"
#include "views/generator/pinkgenerator.h"
#include "views/generator/sinegenerator.h"
#include "views/generator/sweepgenerator.h"
#include "views/generator/whitegenerator.h"

namespace veltrane::generators {

namespace {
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

// A device's number changes when the audio library lists its devices again.
bool same_device(const audio::DeviceRecord& a, const audio::DeviceRecord& b) {
    return a.name == b.name && a.hostapi_name == b.hostapi_name;
}

const QString kKindKey = QStringLiteral("generator kind");
const QString kSineFrequencyKey = QStringLiteral("sine frequency");
const QString kSweepStartKey = QStringLiteral("sweep start frequency");
const QString kSweepStopKey = QStringLiteral("sweep stop frequency");
const QString kSweepPeriodKey = QStringLiteral("sweep period");
const QString kBurstPeriodKey = QStringLiteral("burst period");

// The parameters are set in the dock's own boxes, not in a dialog: a value
// is kept as set, far finer than those boxes show it.
constexpr int kKeptDecimals = 9;

views::Setting parameter(const QString& key, double minimum, double maximum, double fallback) {
    return views::Setting::real(key, {}, {}, minimum, maximum, fallback, kKeptDecimals, {});
}

// The stored values as the declarations are to read them: a kind that is
// missing or unusable reads as the one selected; the sweep's frequencies as
// whole hertz, each unusable one as its default, and a pair that would be
// equal as both defaults.
RememberedSettings readable(const SettingsStore& stored, const views::ViewSettings& declared, int kind) {
    RememberedSettings read;
    for (const views::Setting& s : declared.declarations())
        if (const QVariant v = stored.value(s.key); v.isValid())
            read.setValue(s.key, v);
    if (!declared.declaration(kKindKey)->accept(read.value(kKindKey)).isValid())
        read.setValue(kKindKey, kind);

    const auto whole = [&](const QString& key) {
        const views::Setting& s = *declared.declaration(key);
        double v = 0.0;
        if (settings::toDouble(stored.value(key), v) && s.accept(std::trunc(v)).isValid())
            return std::trunc(v);
        return s.fallback.toDouble();
    };
    const double start = whole(kSweepStartKey);
    const double stop = whole(kSweepStopKey);
    const bool pair = start != stop;
    read.setValue(kSweepStartKey, pair ? start : declared.declaration(kSweepStartKey)->fallback);
    read.setValue(kSweepStopKey, pair ? stop : declared.declaration(kSweepStopKey)->fallback);
    return read;
}
}  // namespace

Generator_Widget::Generator_Widget(QObject* parent)
    : Generator_Widget(parent, audio::AudioBackend::instance()) {}

Generator_Widget::Generator_Widget(QObject* parent, audio::AudioBackend& backend)
    : docks::AudioWidget(parent),
      m_backend(backend),
      m_logger(logging::get("generator")),
      m_control(audio::AudioBackend::kStreamControlDeadline) {
    // The settings view models are the widget's: a dock that switches away
    // takes them along.
    auto sine = std::make_unique<SineGenerator>(this);
    auto white = std::make_unique<WhiteGenerator>(this);
    auto pink = std::make_unique<PinkGenerator>(this);
    auto sweep = std::make_unique<SweepGenerator>(this);
    auto burst = std::make_unique<BurstGenerator>(this);
    Generator_View_Model::Kinds kinds{{},
                                      {},
                                      sine->sine_view_model(),
                                      static_cast<White_Generator_Settings_View_Model*>(white->view_model()),
                                      static_cast<Pink_Generator_Settings_View_Model*>(pink->view_model()),
                                      sweep->sweep_view_model(),
                                      burst->burst_view_model()};
    m_generators = {std::move(sine), std::move(white), std::move(pink), std::move(sweep), std::move(burst)};
    for (const auto& g : m_generators) {
        kinds.names << g->name();
        kinds.views << g->qml_file_name();
    }
    m_view_model = new Generator_View_Model(kinds, this);
    connect(m_view_model, &Generator_View_Model::stateChanged, this,
            &Generator_Widget::start_stop_button_toggle);
    connect(&m_backend, &audio::AudioBackend::devices_changed, this, &Generator_Widget::devices_changed);
    connect(&m_backend, &audio::AudioBackend::output_claim_changed, this, &Generator_Widget::output_claimed);

    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &Generator_Widget::poll_callback);

    choose_device();
    declare_settings();
    m_settings_dialog = new Generator_Settings_Dialog(qobject_cast<QWidget*>(parent), this);
    // The device list changes at run time and is stored by name: a dialog of
    // its own.
    m_settings->use_dialog(m_settings_dialog);
}

Generator_Widget::~Generator_Widget() {
    cleanup();
    // The dialog belongs to the main window, which outlives many generators:
    // it goes with the settings.
    delete m_settings;
}

void Generator_Widget::declare_settings() {
    using Sine = Sine_Generator_Settings_View_Model;
    using Sweep = Sweep_Generator_Settings_View_Model;
    using Burst = Burst_Generator_Settings_View_Model;
    Generator_View_Model* vm = m_view_model;
    Sine* sine = vm->sineGenerator();
    Sweep* sweep = vm->sweepGenerator();
    Burst* burst = vm->burstGenerator();
    // What a change does, unless it came from the view model itself.
    const auto unless_following = [this](auto f) {
        return [this, f](auto v) {
            if (!m_following)
                f(v);
        };
    };
    // Midway through a restore that swaps them the two can be equal: the
    // sweep takes them once they differ. Any other pair it refuses (equal
    // ones) leaves the settings as the sweep is.
    const auto sweep_frequencies = unless_following([this, sweep](double) {
        sweep->setFrequencies(m_settings->real(kSweepStartKey), m_settings->real(kSweepStopKey));
        if (m_restoring)
            return;
        follow(kSweepStartKey, sweep->start_frequency());
        follow(kSweepStopKey, sweep->stop_frequency());
    });

    m_settings = new views::ViewSettings(tr("Generator settings"), nullptr, this);
    m_settings->declare({
        views::Setting::choice(kKindKey, {}, {}, vm->generatorNames(), DEFAULT_GENERATOR_KIND_INDEX)
            .applies(unless_following([vm](int index) { vm->setGeneratorIndex(index); })),
        parameter(kSineFrequencyKey, Sine::kMinFrequency, Sine::kMaxFrequency, Sine::DEFAULT_SINE_FREQUENCY)
            .applies(unless_following([sine](double f) { sine->setFrequency(f); })),
        parameter(kSweepStartKey, Sweep::kMinFrequency, Sweep::kMaxFrequency,
                  Sweep::DEFAULT_SWEEP_STARTFREQUENCY)
            .applies(sweep_frequencies),
        parameter(kSweepStopKey, Sweep::kMinFrequency, Sweep::kMaxFrequency,
                  Sweep::DEFAULT_SWEEP_STOPFREQUENCY)
            .applies(sweep_frequencies),
        parameter(kSweepPeriodKey, Sweep::kMinPeriod, Sweep::kMaxPeriod, Sweep::DEFAULT_SWEEP_PERIOD_S)
            .applies(unless_following([sweep](double p) { sweep->setPeriod(p); })),
        parameter(kBurstPeriodKey, Burst::kMinPeriod, Burst::kMaxPeriod, Burst::DEFAULT_BURST_PERIOD_S)
            .applies(unless_following([burst](double p) { burst->setPeriod(p); })),
    });

    connect(vm, &Generator_View_Model::generatorChanged, m_settings,
            [this, vm] { follow(kKindKey, vm->generatorIndex()); });
    connect(sine, &Sine::frequency_changed, m_settings, [this](double f) { follow(kSineFrequencyKey, f); });
    connect(sweep, &Sweep::start_frequency_changed, m_settings,
            [this](double f) { follow(kSweepStartKey, f); });
    connect(sweep, &Sweep::stop_frequency_changed, m_settings,
            [this](double f) { follow(kSweepStopKey, f); });
    connect(sweep, &Sweep::period_changed, m_settings, [this](double p) { follow(kSweepPeriodKey, p); });
    connect(burst, &Burst::period_changed, m_settings, [this](double p) { follow(kBurstPeriodKey, p); });
}

void Generator_Widget::follow(const QString& key, const QVariant& value) {
    m_following = true;
    m_settings->set(key, value);
    m_following = false;
}

QObject* Generator_Widget::view_model() {
    return m_view_model;
}

double Generator_Widget::t_start() const {
    const std::uint32_t w = m_play.load(std::memory_order_acquire);
    return state_of(w) == STARTING ? frames_of(w) / double(SAMPLING_RATE) : 0.0;
}

double Generator_Widget::t_stop() const {
    const std::uint32_t w = m_play.load(std::memory_order_acquire);
    return state_of(w) == STOPPING ? frames_of(w) / double(SAMPLING_RATE) : RAMP_LENGTH;
}

void Generator_Widget::choose_device() {
    // Nothing is opened here: the stream opens on play, on the worker, so a
    // hung sound server cannot hold up the dock's creation.
    if (m_backend.output_devices.empty()) {
        set_device(std::nullopt);
        return;
    }
    set_device(m_backend.output_devices.front());
    m_logger->info("Output device '{}'", m_device->name.toStdString());
}

void Generator_Widget::set_device(std::optional<audio::DeviceRecord> device) {
    m_device = std::move(device);
    m_view_model->setDeviceName(m_device ? m_device->name : tr("No output device"));
}

void Generator_Widget::devices_changed() {
    const auto renumbered = [&](std::optional<audio::DeviceRecord>& d) {
        if (!d)
            return;
        const auto& list = m_backend.output_devices;
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const auto& o) { return same_device(o, *d); });
        // One that is gone keeps its name and opens nothing until it is back.
        if (it != list.end())
            d = *it;
        else
            d->index = paNoDevice;
    };
    renumbered(m_device);
    renumbered(m_previousDevice);
    // Created while no output device was there: the first one that came.
    if (!m_device && !m_backend.output_devices.empty())
        choose_device();
    if (m_settings_dialog)
        m_settings_dialog->refill();
    reconcile();
}

void Generator_Widget::settings_called(bool /*checked*/) {
    m_settings->show_dialog();
}

bool Generator_Widget::request(bool play) {
    // One compare-and-swap of state and fade position together, so the
    // callback never pairs a new state with an old time. A fade cut short
    // turns round at the gain it had reached instead of jumping (a click).
    std::uint32_t w = m_play.load(std::memory_order_acquire);
    for (;;) {
        const State s = state_of(w);
        const std::uint32_t reached = std::min<std::uint32_t>(frames_of(w), kRampFrames);
        std::uint32_t next = 0;
        if (play) {
            if (s == STARTING || s == PLAYING)
                return false;
            next = word(STARTING, s == STOPPING ? reached : 0);
        } else {
            if (s == STOPPED || s == STOPPING)
                return false;
            next = word(STOPPING, s == STARTING ? reached : kRampFrames);
        }
        if (m_play.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
}

void Generator_Widget::start_stop_button_toggle() {
    const bool play = m_view_model->isPlaying() != 0;
    if (play && !m_backend.output_claim().isEmpty()) {
        m_logger->info("The generator waits: {}", m_backend.output_claim().toStdString());
        m_view_model->setOutputError(tr("Waits: %1").arg(m_backend.output_claim()));
        m_view_model->setIsPlaying(0);
        return;
    }
    if (play)
        m_view_model->setOutputError(QString());
    if (request(play) && play && !m_device)
        // The request stands: a device chosen later plays.
        m_logger->warn("No output device: nothing to play");
    reconcile();
}

void Generator_Widget::output_claimed(const QString& reason) {
    if (reason.isEmpty()) {
        // Free again; nothing starts by itself.
        if (m_view_model->outputError().startsWith(tr("Waits: ")) ||
            m_view_model->outputError().startsWith(tr("Stopped: ")))
            m_view_model->setOutputError(QString());
        return;
    }
    if (m_view_model->isPlaying() == 0)
        return;
    m_logger->info("The generator stops: {}", reason.toStdString());
    // Fades out as a stop by the user does.
    m_view_model->setOutputError(tr("Stopped: %1").arg(reason));
    m_view_model->setIsPlaying(0);
}

bool Generator_Widget::busy() {
    return m_stream || !m_pending.empty() || !m_closing.empty() || !m_control.idle();
}

void Generator_Widget::update_poll() {
    const bool run = m_stream || !m_pending.empty() || !m_closing.empty();
    if (run && !m_poll.isActive())
        m_poll.start();
    else if (!run)
        m_poll.stop();
}

void Generator_Widget::reconcile() {
    // Each round either waits for the worker or acts once; an open that
    // answers within its budget is taken up in the next round.
    for (int round = 0; round < 3 && !m_cleanedUp; ++round) {
        // Jobs end in the order given; nothing new is decided while one runs.
        while (!m_pending.empty()) {
            const auto outcome = m_control.check(m_pending.front().ticket);
            if (outcome == audio::StreamControl::Outcome::Pending) {
                update_poll();
                return;
            }
            Pending job = std::move(m_pending.front());
            m_pending.pop_front();
            finish(job, outcome);
            if (m_cleanedUp)
                return;
        }
        if (m_stream) {
            // Another device: fade out here first, then start again there.
            if (!m_device || !same_device(*m_streamDevice, *m_device))
                request(false);
            if (state() == STOPPED && m_quiet.load(std::memory_order_acquire))
                stop_stream_after_ramp();
        }
        if (m_stream || !m_device)
            break;
        // After a move the request is still the user's.
        if (m_view_model->isPlaying() != 0)
            request(true);
        if (state() == STOPPED)
            break;
        open_stream();
    }
    update_poll();
}

void Generator_Widget::open_stream() {
    const audio::DeviceRecord device = *m_device;
    const int channels = m_backend.get_device_outputchannels_count(device);
    m_logger->info("Opening the stream for device '{}'", device.name.toStdString());
    // The callback reaches the widget only through the gate: a stream whose
    // close hangs may call back after the widget has gone.
    audio::OutputCallback callback = [gate = m_gate, this, channels](std::int16_t* out, unsigned long frames,
                                                                     const PaStreamCallbackTimeInfo* time,
                                                                     PaStreamCallbackFlags status) {
        if (!gate->enter()) {
            std::fill(out, out + frames * static_cast<unsigned long>(channels), std::int16_t{0});
            return;
        }
        audio_callback(out, frames, channels, time, status);
        gate->leave();
    };
    auto opened = std::make_shared<std::unique_ptr<audio::OutputStream>>();
    auto ticket = m_control.submit(
        [opened, device, callback] {
            auto stream = audio::AudioBackend::open_output_stream(device, callback);
            stream->start();
            *opened = std::move(stream);
        },
        kStartBudget);
    m_pending.push_back(Pending{Pending::Open, std::move(ticket), device, std::move(opened)});
}

void Generator_Widget::finish(Pending& job, audio::StreamControl::Outcome outcome) {
    using Outcome = audio::StreamControl::Outcome;
    if (job.kind == Pending::Check) {
        if (outcome == Outcome::Done) {
            m_logger->info("Success");
            // A sounding stream moves there after a fade-out; if it cannot
            // open there, back to where it was.
            if (m_stream && !same_device(*m_streamDevice, job.device))
                m_previousDevice = m_streamDevice;
            set_device(job.device);
            if (m_settings_dialog)
                m_settings_dialog->show_device(job.index);
        } else if (outcome == Outcome::Failed) {
            on_device_change_error(
                m_device,
                QStringLiteral("Format is not supported: %1")
                    .arg(QString::fromStdString(logging::failure_text(job.ticket->error()))),
                job.ticket->error());
        } else {
            on_device_change_error(m_device,
                                   QStringLiteral("Failed to open output device: no answer within %1 s")
                                       .arg(m_control.deadline().count() / 1000.0),
                                   std::make_exception_ptr(Error("The output device did not answer")));
        }
        return;
    }

    if (outcome == Outcome::Done && !m_cleanedUp) {
        m_stream = std::move(*job.opened);
        m_streamDevice = job.device;
        m_previousDevice.reset();
        m_tailFrames.store(static_cast<std::int64_t>(std::ceil(m_stream->output_latency() * SAMPLING_RATE)) +
                               FRAMES_PER_BUFFER,
                           std::memory_order_relaxed);
        m_seenCallbacks = m_callbacks.load(std::memory_order_relaxed);
        m_sinceCallback.start();
        m_view_model->setOutputError(QString());
        m_logger->info("Stream opened successfully");
        return;
    }
    // Whatever the worker opened, if anything, is closed there too.
    if (job.opened)
        m_closing.push_back(m_control.submit([opened = std::move(job.opened)] { opened->reset(); }));
    if (m_cleanedUp)
        return;
    if (outcome == Outcome::Failed) {
        logging::log_with_trace(*m_logger, "Failed to open stream", job.ticket->error());
        if (m_previousDevice) {
            // A device change that cannot open: back to the device before it.
            const auto previous = std::exchange(m_previousDevice, std::nullopt);
            on_device_change_error(
                previous,
                QStringLiteral("Failed to open output device: %1")
                    .arg(QString::fromStdString(logging::failure_text(job.ticket->error()))),
                job.ticket->error());
            return;
        }
        m_play.store(word(STOPPED), std::memory_order_release);
        m_view_model->setOutputError(tr("Output failed"));
        m_view_model->setIsPlaying(0);
    } else {
        output_lost(fmt::format("opening the stream did not return within {} s",
                                m_control.deadline().count() / 1000.0));
    }
}

void Generator_Widget::stop_stream_after_ramp() {
    // A play request since the fade-out ended keeps the stream running.
    if (state() != STOPPED || !m_quiet.load(std::memory_order_acquire))
        return;
    release_stream();
}

void Generator_Widget::release_stream(std::chrono::milliseconds budget) {
    if (!m_stream)
        return;
    m_logger->info("Closing the output stream");
    // Stopping plays out what the device still holds: the silence after the fade.
    std::shared_ptr<audio::OutputStream> stream(std::move(m_stream));
    m_closing.push_back(m_control.submit(
        [stream] {
            stream->stop();
            stream->close();
        },
        budget));
    m_streamDevice.reset();
}

void Generator_Widget::output_lost(const std::string& reason) {
    m_logger->error("Output lost: {}", reason);
    m_play.store(word(STOPPED), std::memory_order_release);
    m_quiet.store(true, std::memory_order_release);
    release_stream();
    m_view_model->setOutputError(tr("Output lost"));
    m_view_model->setIsPlaying(0);
}

void Generator_Widget::watch_callbacks() {
    if (!m_stream)
        return;
    const std::uint64_t calls = m_callbacks.load(std::memory_order_relaxed);
    if (calls != m_seenCallbacks) {
        m_seenCallbacks = calls;
        m_sinceCallback.start();
        return;
    }
    if (m_sinceCallback.elapsed() <= kOutputLostMs)
        return;
    if (state() == STOPPED) {
        // Silent already: only the wait for the silence after the fade ends.
        m_logger->warn("The output device stopped calling back after the fade-out");
        m_quiet.store(true, std::memory_order_release);
        release_stream();
        return;
    }
    output_lost("the output device stopped calling back");
}

void Generator_Widget::log_callback_events() {
    CallbackEvent event;
    while (m_events.pop(event)) {
        if (event.kind == CallbackEvent::Status)
            m_logger->info("Output stream status: {}", status_text(event.status).toStdString());
        else
            m_logger->info("stopping {:f} {}", event.t_stop, event.frames);
    }
    if (const auto dropped = m_events.take_dropped())
        m_logger->info("{} output stream events not logged", dropped);
}

void Generator_Widget::poll_callback() {
    log_callback_events();
    watch_callbacks();
    // Closes that failed or hung are only logged: the stream is gone either way.
    std::erase_if(m_closing, [&](const audio::StreamControl::TicketPtr& ticket) {
        switch (m_control.check(ticket)) {
            case audio::StreamControl::Outcome::Pending:
                return false;
            case audio::StreamControl::Outcome::Failed:
                logging::log_with_trace(*m_logger, "Failed to stop the output stream", ticket->error());
                return true;
            case audio::StreamControl::Outcome::Overran:
                m_logger->error("Closing the output stream did not return within {} s",
                                m_control.deadline().count() / 1000.0);
                return true;
            default:
                return true;
        }
    });
    reconcile();
}

void Generator_Widget::audio_callback(std::int16_t* out, unsigned long frames, int channels,
                                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags status) {
    m_callbacks.fetch_add(1, std::memory_order_relaxed);
    if (status)
        m_events.push({CallbackEvent::Status, status, 0.0, frames});
    // Blocks longer than the scratch are taken in parts, each a block of its own.
    while (frames > 0) {
        const unsigned long n = std::min<unsigned long>(frames, FRAMES_PER_BUFFER);
        process(out, n, channels);
        out += n * static_cast<unsigned long>(channels);
        frames -= n;
    }
}

void Generator_Widget::process(std::int16_t* out, unsigned long frames, int channels) {
    std::uint32_t w = m_play.load(std::memory_order_acquire);
    if (state_of(w) == STOPPED) {
        play_silence(out, frames, channels);
        return;
    }
    // Before any transition of this block: the GUI thread that sees the
    // state it leads to sees this too.
    m_quiet.store(false, std::memory_order_relaxed);
    const std::span<double> x(m_x.data(), frames);
    const std::int64_t first = m_frame.load(std::memory_order_relaxed);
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
        const std::uint32_t next =
            s == STARTING ? (at + n_frames > kRampFrames ? word(PLAYING) : word(STARTING, at + n_frames))
                          : (n_frames > at ? word(STOPPED) : word(STOPPING, at - n_frames));
        if (m_play.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    switch (state_of(w)) {
        case STARTING:
            for (std::size_t n = 0; n < frames; ++n)
                x[n] *= std::min<double>(frames_of(w) + n, kRampFrames) / kRampFrames;
            break;
        case STOPPING: {
            const auto left = static_cast<std::int64_t>(frames_of(w));
            m_events.push({CallbackEvent::Stopping, 0, static_cast<double>(left) / SAMPLING_RATE, frames});
            for (std::size_t n = 0; n < frames; ++n)
                x[n] *= std::clamp<double>(static_cast<double>(left - static_cast<std::int64_t>(n)), 0.0,
                                           kRampFrames) /
                        kRampFrames;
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
    m_frame.store(first + static_cast<std::int64_t>(frames), std::memory_order_relaxed);
}

void Generator_Widget::play_silence(std::int16_t* out, unsigned long frames, int channels) {
    std::fill(out, out + frames * static_cast<unsigned long>(channels), std::int16_t{0});
    if (m_quiet.load(std::memory_order_relaxed))
        return;
    const std::int64_t left = m_tailLeft.load(std::memory_order_relaxed) - static_cast<std::int64_t>(frames);
    m_tailLeft.store(left, std::memory_order_relaxed);
    if (left <= 0)
        m_quiet.store(true, std::memory_order_release);
}

void Generator_Widget::write_frames(std::span<const double> x, std::int16_t* out, int channels) {
    const auto c = static_cast<std::size_t>(channels);
    if (c == 2) {
        for (std::size_t n = 0; n < x.size(); ++n)
            out[2 * n] = out[2 * n + 1] = to_int16(x[n]);
        return;
    }
    // Many channels: four samples per 64-bit store.
    for (std::size_t n = 0; n < x.size(); ++n) {
        const std::int16_t v = to_int16(x[n]);
        const std::uint64_t four = static_cast<std::uint16_t>(v) * 0x0001000100010001ULL;
        std::int16_t* frame = out + n * c;
        std::size_t k = 0;
        for (; k + 4 <= c; k += 4)
            std::memcpy(frame + k, &four, sizeof four);
        for (; k < c; ++k)
            frame[k] = v;
    }
}

void Generator_Widget::device_changed(int index) {
    if (index < 0 || index >= static_cast<int>(m_backend.output_devices.size()) || m_cleanedUp)
        return;
    const audio::DeviceRecord device = m_backend.output_devices[static_cast<std::size_t>(index)];
    m_logger->info("Trying to write to output device '{}'", device.name.toStdString());
    // The check opens the device in the driver, which may hang: on the worker.
    auto ticket = m_control.submit(
        [device] { audio::AudioBackend::is_output_format_supported(device, paInt16); }, kStartBudget);
    m_pending.push_back(Pending{Pending::Check, std::move(ticket), device, {}, index});
    reconcile();
}

void Generator_Widget::on_device_change_error(const std::optional<audio::DeviceRecord>& previous_device,
                                              const QString& message, const std::exception_ptr& failure) {
    logging::log_with_trace(*m_logger, message.toStdString(), failure);
    set_device(previous_device);
    if (m_settings_dialog) {
        if (!m_errorMessage) {
            m_errorMessage = new QErrorMessage(m_settings_dialog);
            m_errorMessage->setWindowTitle(tr("Output device error"));
        }
        m_errorMessage->showMessage(
            "Impossible to use the selected output device, reverting to the previous one. Reason is: " +
            message);
        m_settings_dialog->show_current_device();
    }
    // Playing, if it was, goes on there.
    reconcile();
}

void Generator_Widget::cleanup() {
    if (m_cleanedUp)
        return;
    // A sounding generator fades out first: a cut is a full-scale click.
    if (m_stream) {
        request(false);
        const auto latency = std::chrono::duration<double>(RAMP_LENGTH + m_stream->output_latency() +
                                                           2.0 * FRAMES_PER_BUFFER / SAMPLING_RATE);
        const auto limit = std::min<std::chrono::steady_clock::duration>(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(latency) +
                std::chrono::milliseconds(20),
            kFadeWaitLimit);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!(state() == STOPPED && m_quiet.load(std::memory_order_acquire)) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (state() != STOPPED)
            m_logger->warn("The output did not fade out in time");
    }
    m_cleanedUp = true;
    m_poll.stop();
    if (!m_gate->close(std::chrono::milliseconds(1000))) {
        // Never seen: a callback preempted inside for a second. What it
        // reads must outlive the widget.
        m_logger->error("An output callback did not leave; its signal sources are kept");
        for (auto& g : m_generators) {
            if (auto* vm = g->view_model())
                vm->setParent(nullptr);
            if (auto* object = dynamic_cast<QObject*>(g.get()))
                object->setParent(nullptr);
            g.release();
        }
        m_view_model->setParent(nullptr);
    }
    // Usually done within the budget, so nothing is left running when the
    // program ends; a close that hangs goes on on the worker.
    release_stream(kStartBudget);
    // Whatever is still being opened is closed on the worker once open.
    for (Pending& job : m_pending)
        if (job.opened)
            m_control.submit([opened = std::move(job.opened)] { opened->reset(); });
    m_pending.clear();
}

void Generator_Widget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
    if (m_settings_dialog)
        m_settings_dialog->saveState(settings);
}

std::string Generator_Widget::export_csv() const {
    CsvWriter csv({"kind", "parameter", "value"});
    const Generator* g = generator(m_view_model->generatorIndex());
    const State s = state();
    csv << g->kind() << "playing" << (s == STARTING || s == PLAYING ? 1 : 0);
    csv.end_row();
    for (const auto& p : g->view_model()->parameters()) {
        csv << g->kind() << p.name << p.value;
        csv.end_row();
    }
    return csv.text();
}

docks::ExportInfo Generator_Widget::export_info() const {
    docks::ExportInfo info{
        {QStringLiteral("view"), QStringLiteral("Generator")},
        {QStringLiteral("output_device"),
         m_device ? QJsonValue(m_device->name) : QJsonValue(QJsonValue::Null)},
    };
    if (m_device) {
        info.emplace_back(QStringLiteral("output_host_api"), m_device->hostapi_name);
        info.emplace_back(QStringLiteral("output_device_channels"), m_device->max_output_channels);
    }
    info.emplace_back(QStringLiteral("output"),
                      QStringLiteral("the same 16-bit samples on every channel; sine, sweep "
                                     "and burst peak at full scale, noises clipped there"));
    info.emplace_back(QStringLiteral("sample_rate_hz"), SAMPLING_RATE);
    info.emplace_back(QStringLiteral("fade_s"), RAMP_LENGTH);
    return info;
}

void Generator_Widget::restoreState(const SettingsStore& settings) {
    m_restoring = true;
    m_settings->restore(readable(settings, *m_settings, m_view_model->generatorIndex()));
    m_restoring = false;
    if (m_settings_dialog)
        m_settings_dialog->restoreState(settings);
}

}  // namespace veltrane::generators
