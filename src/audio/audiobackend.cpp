/*
 * Manages audio capture and playback through PortAudio: it lists devices, opens an input stream
 * whose callback fills a ring buffer through a RecordingAction, and on each fetchAudioData tick
 * drains that ring into a one- or two-row block stamped with stream-clock time. Driver calls that
 * can block (open, start, stop, close, restarting the library) run through m_control. They are
 * either waited on up to a deadline (run) or submitted as tickets that follow_up() later polls for
 * Done, Failed, Overran or Pending. check_capture watches the frame counter, and set_input_lost
 * starts a backed-off reconnect timer that calls retry_input, which may re-enumerate and reopen
 * the same device by name and host API. pause, restart and close drive m_running and m_closed, and
 * PortAudio is terminated only when no control call is still busy.
 */
#include "audio/audiobackend.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#if __has_include(<pa_jack.h>)
#include <pa_jack.h>
#define VELTRANE_HAVE_PA_JACK 1
#endif

#include "audio/librarymessages.h"
#include "audio/paerror.h"
#include "core/error.h"
#include "core/log.h"
#include "core/metatypes.h"

namespace veltrane::audio {

namespace {
// Frames a block's read time may trail the stream clock before it counts as lag.
constexpr double kLagLimitSeconds = 100.0 * FRAMES_PER_BUFFER / SAMPLING_RATE;
// Lag is reported only once it has lasted this long (stream time).
constexpr double kLagPersistSeconds = 1.0;

// Before every initialisation: the JACK host API opens its client then, and
// the name is what users see in their patchbay. PortAudio keeps the pointer.
void initialise_portaudio() {
#ifdef VELTRANE_HAVE_PA_JACK
    // Compiled only when the JACK header is available; other host APIs need no client name.
    PaJack_SetClientName("Veltrane");
#endif
    // A failing initialisation goes through check_pa with this message instead of returning a
    // status.
    check_pa(Pa_Initialize(), "Error initializing PortAudio");
}

}  // namespace

// The singleton is allocated once and never deleted, so its destructor, and the Pa_Terminate in
// it, do not run for this instance at exit.
AudioBackend& AudioBackend::instance() {
    static AudioBackend* backend = new AudioBackend(Mode::Devices);
    return *backend;
}

// Devices and Listing modes both start PortAudio and enumerate; any other mode leaves both lists
// empty. Only Devices mode opens a stream, trying the inputs in list order (the default first, see
// enumerate) and keeping the first one that opens and starts.
AudioBackend::AudioBackend(Mode mode, QObject* parent)
    : QObject(parent), m_logger(logging::get("audiobackend")), m_mode(mode) {
    // Registered so that Array2D can be carried by queued signal connections such as
    // new_data_available.
    qRegisterMetaType<Array2D>();
    m_logger->info("Initializing audio backend");
    if (m_mode == Mode::Devices || m_mode == Mode::Listing) {
        route_library_messages();
        initialise_portaudio();
        // Set only after initialisation returned; readable_list, device_listing and the destructor
        // call into PortAudio only while it is true.
        m_paInitialised = true;
        input_devices = get_input_devices();
        output_devices = get_output_devices();
    }
    m_logger->info("Found {} input devices and {} output devices", input_devices.size(),
                   output_devices.size());

    // In any other mode the loop runs over an empty list, so no stream is opened.
    for (const auto& candidate : m_mode == Mode::Devices ? input_devices : std::vector<DeviceRecord>{}) {
        OpenedStream opened;
        // Each failing device is logged with its trace, and the loop goes on to the next.
        if (try_open(candidate, opened, "Failed to open stream")) {
            adopt(std::move(opened), candidate);
            m_logger->info("Success");
            break;
        }
    }
    // device is set only by adopt, so channel defaults apply only when some device opened.
    if (device)
        set_default_channels();
    // The timer is only configured here; set_input_lost starts it when the input is lost.
    m_reconnect.setInterval(kReconnectInterval);
    connect(&m_reconnect, &QTimer::timeout, this, &AudioBackend::retry_input);
}

// drop_stream hands the close to the worker and returns at once. The loop then waits, at most one
// control deadline, while more calls are busy than are counted as stuck. busy() and stuck() are
// static, so they also count other instances' output-stream work. If anything is still busy after
// that, PortAudio is left initialised instead of terminated under a running call.
AudioBackend::~AudioBackend() {
    drop_stream(stream);
    // Output streams close on their owners' workers; terminating closes
    // what is left, and must not meet a close under way (nor one that never
    // returned: that could hang too).
    const auto until = std::chrono::steady_clock::now() + m_control.deadline();
    while (StreamControl::busy() > StreamControl::stuck() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (m_paInitialised && StreamControl::busy() == 0)
        Pa_Terminate();
}

// Returns devices with channels in the requested direction, with the default one first. For
// example, with devices 0 (output only), 1 (2 inputs) and 2 (1 input) and a default input of 2,
// input gives [2, 1]. If the default cannot be found, the list keeps PortAudio's order.
std::vector<DeviceRecord> AudioBackend::enumerate(bool input) {
    std::vector<DeviceRecord> all;
    // A negative error count leaves the loop empty and so yields an empty list.
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info)
            continue;
        DeviceRecord d;
        d.name = QString::fromUtf8(info->name);
        d.hostapi = info->hostApi;
        if (const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi)) {
            d.hostapi_name = QString::fromUtf8(api->name);
            // jack is what rate_problem uses to explain a rate mismatch.
            d.jack = api->type == paJACK;
        }
        d.default_sample_rate = info->defaultSampleRate;
        d.max_input_channels = info->maxInputChannels;
        d.max_output_channels = info->maxOutputChannels;
        d.default_high_input_latency = info->defaultHighInputLatency;
        d.default_high_output_latency = info->defaultHighOutputLatency;
        d.index = i;
        all.push_back(d);
    }
    auto channels = [input](const DeviceRecord& d) {
        return input ? d.max_input_channels : d.max_output_channels;
    };
    // Returning here also skips the default query, so a direction with no devices logs no "No
    // default" error.
    if (std::none_of(all.begin(), all.end(), [&](const DeviceRecord& d) { return channels(d) > 0; }))
        return {};

    std::optional<int> defaultIndex;
    try {
        const PaDeviceIndex def = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        // The throw only routes a missing default into the same logging as a failing query below;
        // it never leaves this function.
        if (def == paNoDevice || def < 0 || def >= count)
            throw Error(input ? "No default input device" : "No default output device");
        defaultIndex = def;
    } catch (const std::exception& e) {
        logging::log_with_trace(
            *m_logger,
            input ? "Failed to query the default input device" : "Failed to query the default output device",
            e);
    }

    std::vector<DeviceRecord> result;
    if (defaultIndex)
        result.push_back(all[static_cast<std::size_t>(*defaultIndex)]);
    // The default is skipped here because it was already placed first.
    for (const auto& d : all)
        if (channels(d) > 0 && (!defaultIndex || d.index != *defaultIndex))
            result.push_back(d);
    return result;
}

std::vector<DeviceRecord> AudioBackend::get_input_devices() {
    return enumerate(true);
}
std::vector<DeviceRecord> AudioBackend::get_output_devices() {
    return enumerate(false);
}

// The two-argument arg fills %3 and %4 together, e.g. "Mic (2 channels) (ALSA)  (default)"; a
// non-default device ends in a trailing space.
QString AudioBackend::display_string(const DeviceRecord& d, bool input, bool isDefault) {
    return QStringLiteral("%1 (%2 channels) (%3) %4")
        .arg(d.name)
        .arg(input ? d.max_input_channels : d.max_output_channels)
        .arg(d.hostapi_name, isDefault ? QStringLiteral(" (default)") : QString());
}

// Entries are matched to the default by PortAudio index. Before PortAudio is initialised the
// default is paNoDevice, and no entry is marked.
QStringList AudioBackend::readable_list(const std::vector<DeviceRecord>& devices, bool input) const {
    const PaDeviceIndex def =
        m_paInitialised ? (input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice()) : paNoDevice;
    QStringList list;
    for (const auto& d : devices)
        list << display_string(d, input, d.index == def);
    return list;
}

// Lines are numbered by list position, which is the number find_input_device accepts. For example:
// "   0  Mic (2 channels, ALSA) [default]". arg(i, 2) right-aligns the number in two columns.
QString AudioBackend::device_listing() const {
    QString text;
    for (const bool input : {true, false}) {
        const auto& devices = input ? input_devices : output_devices;
        const PaDeviceIndex def =
            m_paInitialised ? (input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice()) : paNoDevice;
        text += input ? QStringLiteral("Input devices:\n") : QStringLiteral("Output devices:\n");
        if (devices.empty())
            text += QStringLiteral("  none\n");
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const DeviceRecord& d = devices[i];
            text += QStringLiteral("  %1  %2 (%3 channels, %4)%5\n")
                        .arg(i, 2)
                        .arg(d.name)
                        .arg(input ? d.max_input_channels : d.max_output_channels)
                        .arg(d.hostapi_name, d.index == def ? QStringLiteral(" [default]") : QString());
        }
    }
    return text;
}

// Returns a position in input_devices, or -1 when neither match works. Names must match exactly;
// the number is trimmed first, so " 3 " selects position 3 if there are at least four inputs.
int AudioBackend::find_input_device(const QString& nameOrNumber) const {
    // A name wins over a number: a device may well be called "1".
    for (std::size_t i = 0; i < input_devices.size(); ++i)
        if (input_devices[i].name == nameOrNumber)
            return static_cast<int>(i);
    // toInt sets ok to false for text that is not a whole number, which then falls through to -1.
    bool ok = false;
    const int number = nameOrNumber.trimmed().toInt(&ok);
    if (ok && number >= 0 && number < static_cast<int>(input_devices.size()))
        return number;
    return -1;
}

// An empty result means the device's rate is acceptable. Only JACK devices with a known positive
// default rate that differs from SAMPLING_RATE are refused. The 'f', 0 format prints the rate
// without decimals.
QString AudioBackend::rate_problem(const DeviceRecord& d) {
    // JACK runs every client at the server's rate; PortAudio would only say
    // "Invalid sample rate".
    if (d.jack && d.default_sample_rate > 0.0 && d.default_sample_rate != SAMPLING_RATE)
        return QStringLiteral("the JACK server runs at %1 Hz; Veltrane measures at %2 Hz")
            .arg(d.default_sample_rate, 0, 'f', 0)
            .arg(SAMPLING_RATE);
    return {};
}

QStringList AudioBackend::get_readable_devices_list() const {
    return readable_list(input_devices, true);
}
QStringList AudioBackend::get_readable_output_devices_list() const {
    return readable_list(output_devices, false);
}

// Returns the position of the open device in input_devices, matched with DeviceRecord's ==, or -1
// when there is no device or it is not in the list.
int AudioBackend::get_readable_current_device() const {
    if (!device)
        return -1;
    auto it = std::find(input_devices.begin(), input_devices.end(), *device);
    return it == input_devices.end() ? -1 : static_cast<int>(it - input_devices.begin());
}

// A stereo device gets the labels L and R; any other count gets numbers from 0, and a count of 0
// gives an empty list.
QStringList AudioBackend::get_readable_current_channels() const {
    const int n = get_current_device_nchannels();
    if (n == 2)
        return {QStringLiteral("L"), QStringLiteral("R")};
    QStringList labels;
    for (int i = 0; i < n; ++i)
        labels << QString::number(i);
    return labels;
}

// Requires device to be set, since it is dereferenced. A mono device gets channel 0 for both rows.
void AudioBackend::set_default_channels() {
    first_channel = 0;
    second_channel = device->max_input_channels == 1 ? 0 : 1;
    emit input_changed();
}

// No range check here: fetchAudioData clamps any value into the device's channels, so this always
// reports success.
std::pair<bool, int> AudioBackend::select_first_channel(int channel) {
    first_channel = channel;
    emit input_changed();
    return {true, channel};
}

std::pair<bool, int> AudioBackend::select_second_channel(int channel) {
    second_channel = channel;
    emit input_changed();
    return {true, channel};
}

// Single input emits one row per block and duo input emits two (see fetchAudioData).
void AudioBackend::set_single_input() {
    duo_input = false;
    emit input_changed();
}

void AudioBackend::set_duo_input() {
    duo_input = true;
    emit input_changed();
}

// Without a device the list is empty even if channels were chosen; an unset channel counts as 0.
std::vector<int> AudioBackend::current_channels() const {
    if (!device)
        return {};
    if (duo_input)
        return {first_channel.value_or(0), second_channel.value_or(0)};
    return {first_channel.value_or(0)};
}

// Probes all 12 combinations of these rates and formats, using every input channel and the high
// latency, and logs the supported ones in a single line.
void AudioBackend::log_supported_input_formats(const DeviceRecord& d, spdlog::logger& logger) {
    static const double rates[] = {22050.0, 44100.0, 48000.0, 96000.0};
    static const std::pair<PaSampleFormat, const char*> formats[] = {
        {paFloat32, "float32"}, {paInt16, "int16"}, {paInt8, "int8"}};
    std::vector<std::string> entries;
    for (double rate : rates) {
        for (const auto& [format, name] : formats) {
            PaStreamParameters params{};
            params.device = d.index;
            params.channelCount = d.max_input_channels;
            params.sampleFormat = format;
            params.suggestedLatency = d.default_high_input_latency;
            if (Pa_IsFormatSupported(&params, nullptr, rate) == paFormatIsSupported)
                entries.push_back(fmt::format("'{} Hz, {}'", static_cast<int>(rate), name));
        }
    }
    logger.info("Supported formats for '{}' on '{}': [{}]", d.name.toStdString(),
                d.hostapi_name.toStdString(), fmt::join(entries, ", "));
}

// Static and given its logger explicitly, because it runs on the m_control worker. Each opened
// stream gets its own ring, sized kCaptureRingFrames by channel count, and an action that writes
// into it. The callback gets the raw action pointer as user data, and the action's shared pointer
// goes to the CaptureStream with the PaStream. The stream is not started here.
AudioBackend::OpenedStream AudioBackend::open_stream(const DeviceRecord& d, spdlog::logger& logger) {
    if (const QString problem = rate_problem(d); !problem.isEmpty())
        throw Error(problem.toStdString());
    log_supported_input_formats(d, logger);
    logger.info("Opening the stream for device '{}'", d.name.toStdString());

    OpenedStream opened;
    opened.nchannels = d.max_input_channels;
    opened.ring = std::make_shared<CaptureRingBuffer>(kCaptureRingFrames,
                                                      static_cast<std::size_t>(d.max_input_channels));
    opened.action = std::make_shared<RecordingAction>(opened.ring);

    PaStreamParameters params{};
    params.device = d.index;
    params.channelCount = d.max_input_channels;
    // Without paNonInterleaved, PortAudio delivers interleaved float frames, which is why
    // fetchAudioData reads sample i * nch + channel.
    params.sampleFormat = paFloat32;
    params.suggestedLatency = d.default_high_input_latency;
    PaStream* pa = nullptr;
    check_pa(Pa_OpenStream(&pa, &params, nullptr, SAMPLING_RATE, FRAMES_PER_BUFFER, paNoFlag,
                           &CaptureStream::callback, opened.action.get()),
             "Error opening InputStream");
    opened.stream = std::make_shared<CaptureStream>(pa, opened.action);
    logger.info("Device claims {} ms latency", static_cast<int>(1000.0 * opened.stream->latency()));
    return opened;
}

// Runs start or stop on the worker and waits up to the deadline. The task holds its own copy of
// the pointer, so on an overrun the caller's pointer is cleared and the hung call alone keeps the
// stream alive until it returns.
void AudioBackend::control(std::shared_ptr<CaptureStream>& s, bool start) {
    const bool done = m_control.run([target = s, start] { start ? target->start() : target->stop(); });
    if (!done) {
        // The driver never returned: the call that hangs keeps the stream.
        s.reset();
        throw Error(fmt::format("{} the capture stream did not return within {} s",
                                start ? "Starting" : "Stopping", m_control.deadline().count() / 1000.0));
    }
}

// The pointer moves into the task, so s is empty as soon as submit returns, and the stream closes
// on the worker when that task lets it go. A ticket still pending after submit returns only causes
// a warning.
void AudioBackend::drop_stream(std::shared_ptr<CaptureStream>& s) {
    if (!s)
        return;
    // Closing can block inside a driver as a start can: on the worker too,
    // where the last holder lets it go.
    auto ticket = m_control.submit([target = std::move(s)]() mutable { target.reset(); }, kResumeBudget);
    if (ticket->outcome() == StreamControl::Outcome::Pending)
        m_logger->warn("Closing the capture stream goes on in the background");
}

// Opens and starts synchronously on the worker, and returns true only when both returned within
// the deadline. Every failure leaves its reason in m_lastOpenError. A null failure message logs at
// debug level without a trace, which quiet retries use.
bool AudioBackend::try_open(const DeviceRecord& candidate, OpenedStream& opened, const char* failure) {
    // Not a fault of ours nor of the driver: said plainly, without a trace.
    if (const QString problem = rate_problem(candidate); !problem.isEmpty()) {
        m_lastOpenError = problem;
        m_logger->error("Cannot use input device '{}': {}", candidate.name.toStdString(),
                        problem.toStdString());
        return false;
    }
    try {
        // Opening can hang in a driver as a start can.
        if (!m_control.run([&, logger = m_logger] {
                OpenedStream fresh = open_stream(candidate, *logger);
                fresh.stream->start();
                opened = std::move(fresh);
            }))
            throw Error(fmt::format("Opening the capture stream did not return within {} s",
                                    m_control.deadline().count() / 1000.0));
        return true;
    } catch (const std::exception& e) {
        m_lastOpenError = QString::fromUtf8(e.what());
        if (failure)
            logging::log_with_trace(*m_logger, failure, e);
        else
            m_logger->debug("Could not open '{}': {}", candidate.name.toStdString(), e.what());
        return false;
    }
}

// The worker fills a shared OpenedStream that stays valid whatever the GUI side does. follow_up
// adopts it once the ticket is done, and the call here picks up an open that finished within the
// budget.
void AudioBackend::open_async(const DeviceRecord& candidate) {
    auto opened = std::make_shared<OpenedStream>();
    // A stream that fails to start closes here, on the worker.
    auto ticket = m_control.submit(
        [logger = m_logger, opened, candidate] {
            OpenedStream fresh = open_stream(candidate, *logger);
            fresh.stream->start();
            *opened = std::move(fresh);
        },
        kResumeBudget);
    m_opening = Opening{std::move(ticket), std::move(opened), candidate};
    follow_up();
}

// Polls the three kinds of pending work in this order: a stop, then a start, then an open. Each is
// cleared once its ticket leaves Pending, so every outcome is handled once. The raw target
// pointers are compared with stream so that only the stream the hung call holds is dropped, not
// one adopted since.
void AudioBackend::follow_up() {
    using Outcome = StreamControl::Outcome;
    if (m_stopping && m_control.check(m_stopping.ticket) != Outcome::Pending) {
        const auto& ticket = m_stopping.ticket;
        if (ticket->outcome() == Outcome::Failed)
            logging::log_with_trace(*m_logger, "Failed to stop the capture stream", ticket->error());
        else if (ticket->outcome() == Outcome::Overran) {
            m_logger->error("Stopping the capture stream did not return within {} s",
                            m_control.deadline().count() / 1000.0);
            // The call that hangs keeps the stream; a resume opens anew.
            if (stream.get() == m_stopping.target)
                stream.reset();
        }
        // Clearing the ticket lets pause or restart submit a new stop.
        m_stopping = {};
    }
    if (m_starting && m_control.check(m_starting.ticket) != Outcome::Pending) {
        const Outcome outcome = m_starting.ticket->outcome();
        if (outcome == Outcome::Done) {
            // A started stream is watched only while running, so check_capture does not report a
            // paused stream as lost.
            watch_capture(m_running);
        } else {
            if (outcome == Outcome::Failed) {
                logging::log_with_trace(*m_logger, "Failed to start the capture stream",
                                        m_starting.ticket->error());
            } else {
                m_logger->error("Starting the capture stream did not return within {} s",
                                m_control.deadline().count() / 1000.0);
                // Its sound server is gone: the call that hangs keeps the
                // stream, and the retry opens a new one.
                if (stream.get() == m_starting.target)
                    stream.reset();
            }
            // Marks the input lost, which starts the reconnect timer and an immediate retry.
            set_input_lost(true, "the capture stream did not start");
        }
        m_starting = {};
    }
    if (m_opening && m_control.check(m_opening->ticket) != Outcome::Pending) {
        // Cleared before adopting, so calls made from then on see no open in flight.
        Opening opening = std::move(*m_opening);
        m_opening.reset();
        const Outcome outcome = opening.ticket->outcome();
        // After close() an open that finishes is not adopted, and its stream closes on the worker
        // below.
        if (outcome == Outcome::Done && !m_closed) {
            adopt(std::move(*opening.opened), opening.candidate);
            reset_block_timing();
            m_logger->info("Input device '{}' opened", opening.candidate.name.toStdString());
            // If paused while it opened, the new stream is stopped at once; a later restart queues
            // its start behind this stop.
            if (!m_running)
                m_stopping = {m_control.submit([target = stream] { target->stop(); }, kResumeBudget),
                              stream.get()};
            // The input counts as back once frames arrive (check_capture).
            watch_capture(m_running);
            return;
        }
        if (outcome == Outcome::Failed)
            m_logger->debug("Could not open '{}': {}", opening.candidate.name.toStdString(),
                            logging::failure_text(opening.ticket->error()));
        else if (outcome == Outcome::Overran)
            m_logger->error("Opening the capture stream did not return within {} s",
                            m_control.deadline().count() / 1000.0);
        // What was opened (or is, if the hung call returns) closes on the worker.
        m_control.submit([opened = std::move(opening.opened)]() mutable { opened.reset(); });
        // If the input was already lost this changes nothing, so the backoff is not reset and the
        // timer keeps its current wait.
        set_input_lost(true, "the input device could not be opened");
    }
}

// Drops the stream only while the input is lost, the stream is inactive and no start is pending.
// It returns whether a stream was dropped.
bool AudioBackend::drop_dead_stream() {
    // A stalled stream (a suspended sound server) may resume by itself; one
    // that stopped is never started again (that can hang in the driver).
    if (!m_inputLost || !stream || stream->active() || m_starting)
        return false;
    drop_stream(stream);
    return true;
}

// Terminating PortAudio would tear down streams in use, so restarting is allowed only with no
// capture stream, no open output stream and no control call busy.
bool AudioBackend::may_reinitialise() const {
    return m_mode == Mode::Devices && !stream && OutputStream::open_count() == 0 &&
           StreamControl::busy() == 0;
}

// Returns true only if PortAudio was restarted and the lists were rebuilt. After that, a lost
// input is retried at once.
bool AudioBackend::refresh_devices() {
    follow_up();
    drop_dead_stream();
    if (!may_reinitialise())
        return false;
    if (!reinitialise())
        return false;
    if (m_inputLost)
        retry_input();
    return true;
}

bool AudioBackend::reinitialise() {
    m_logger->info("Enumerating the audio devices again");
    const bool wasInitialised = m_paInitialised;
    // Kept false while the library restarts, so the listing functions make no PortAudio calls. It
    // also stays false if the restart hangs or fails.
    m_paInitialised = false;
    try {
        if (!m_control.run([wasInitialised] {
                if (wasInitialised)
                    Pa_Terminate();
                initialise_portaudio();
            })) {
            m_logger->error("Restarting PortAudio did not return within {} s",
                            m_control.deadline().count() / 1000.0);
            return false;
        }
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Failed to restart PortAudio", e);
        return false;
    }
    m_paInitialised = true;
    input_devices = get_input_devices();
    output_devices = get_output_devices();
    m_logger->info("Found {} input devices and {} output devices", input_devices.size(),
                   output_devices.size());
    QStringList names;
    for (const auto* list : {&input_devices, &output_devices})
        for (const auto& d : *list)
            names << d.name + '\t' + d.hostapi_name;
    // Devices are compared by name and host API, joined by a tab, in list order. Any difference
    // counts as a change, which resets the retry backoff in retry_input.
    m_devicesChanged = names != m_deviceNames;
    m_deviceNames = names;
    // PortAudio indices can change after a restart, so the current device is looked up again by
    // name and host API.
    if (device) {
        auto same = [&](const DeviceRecord& d) {
            return d.name == device->name && d.hostapi_name == device->hostapi_name;
        };
        auto it = std::find_if(input_devices.begin(), input_devices.end(), same);
        // A device that is gone matches no entry until it comes back.
        if (it != input_devices.end())
            device = *it;
        else
            device->index = paNoDevice;
    }
    emit devices_changed();
    return true;
}

// Called by the reconnect timer and by a queued call after a loss. Each call does at most one
// thing: it wraps up earlier work, restarts PortAudio when allowed, and begins one asynchronous
// open of the same device.
void AudioBackend::retry_input() {
    if (!m_inputLost || m_closed || !device || m_mode != Mode::Devices)
        return;
    follow_up();
    // One try at a time.
    if (m_opening || m_starting)
        return;
    drop_dead_stream();
    if (stream)
        return;
    // Cleared so that only a re-enumeration in this call counts as a change for the backoff.
    m_devicesChanged = false;
    if (may_reinitialise())
        reinitialise();
    // While the lists stay as they were, the tries (and their log lines)
    // come ever less often; a change starts again from the first wait.
    m_reconnect.setInterval(m_backoff.next(m_devicesChanged));
    auto it = std::find_if(input_devices.begin(), input_devices.end(), [&](const DeviceRecord& d) {
        return d.name == device->name && d.hostapi_name == device->hostapi_name;
    });
    // While the device is absent nothing opens; the timer tries again at the next interval.
    if (it == input_devices.end())
        return;
    open_async(*it);
}

// Overwrites stream without stopping or closing the old one, so callers clear it or move it aside
// first. The ring and action come from the same open, so the callback and the reader share one
// ring.
void AudioBackend::adopt(OpenedStream&& opened, const DeviceRecord& candidate) {
    stream = std::move(opened.stream);
    ringBuffer = std::move(opened.ring);
    use_action(std::move(opened.action));
    nchannels_max = opened.nchannels;
    device = candidate;
    emit input_changed();
}

// A zero start time with read index 0 makes the next block drained in fetchAudioData set the
// anchor again.
void AudioBackend::reset_block_timing() {
    // The first block anchors the times to the stream clock.
    stream_start_time = 0.0;
    stream_read_index = 0;
    m_lagSince = -1.0;
    m_lagReported = false;
}

// Overflows of the outgoing action not yet counted are added to xruns first. The new action's
// counter starts from zero.
void AudioBackend::use_action(std::shared_ptr<RecordingAction> newAction) {
    take_new_overflows();
    action = std::move(newAction);
    m_actionOverflows = 0;
}

// Adds only the overflows seen since the last call. For example, a counter of 5 after 3 seen adds
// 2 to xruns and returns true.
bool AudioBackend::take_new_overflows() {
    if (!action)
        return false;
    const std::uint64_t count = action->input_overflows.load(std::memory_order_relaxed);
    if (count <= m_actionOverflows)
        return false;
    xruns += count - m_actionOverflows;
    m_actionOverflows = count;
    return true;
}

// Returns whether it worked and the position now current. The new stream is opened and started
// before the old one is stopped, so a failure leaves the old input running. An open in flight is
// discarded first so it cannot replace the choice later.
std::pair<bool, int> AudioBackend::select_input_device(int index) {
    const int previousIndex = get_readable_current_device();
    if (index < 0 || index >= static_cast<int>(input_devices.size())) {
        m_logger->error("Trying to open input device #{}: no such device", index);
        m_lastOpenError = QStringLiteral("no such device");
        return {false, previousIndex};
    }
    const DeviceRecord candidate = input_devices[static_cast<std::size_t>(index)];

    m_logger->info("Trying to open input device #{}", index);
    m_lastOpenError.clear();
    follow_up();
    discard_opening();
    OpenedStream opened;
    if (!try_open(candidate, opened, "Failed to open input device"))
        return {false, previousIndex};

    m_logger->info("Success");
    // Moved aside so adopt does not overwrite it; it is stopped synchronously and then closed on
    // the worker.
    auto previousStream = std::move(stream);
    adopt(std::move(opened), candidate);
    reset_block_timing();
    if (previousStream) {
        try {
            // On an overrun control clears previousStream, and drop_stream then has nothing to
            // close.
            control(previousStream, false);
        } catch (const std::exception& e) {
            logging::log_with_trace(*m_logger, "Failed to stop the previous stream", e);
        }
        drop_stream(previousStream);
    }
    set_default_channels();
    watch_capture(m_watching);
    set_input_lost(false);
    return {true, index};
}

// The override clock takes precedence over everything; without a stream m_timeSource is used, or
// 0. A stream clock that reads 0 is logged only once per device.
double AudioBackend::get_stream_time() {
    if (m_clockOverride)
        return m_clockOverride();
    if (!stream)
        return m_timeSource ? m_timeSource() : 0.0;
    const double t = stream->time();
    // PortAudio reports an unreadable clock as 0.
    if (t == 0.0) {
        if (device && std::find(devices_with_timing_errors.begin(), devices_with_timing_errors.end(),
                                *device) == devices_with_timing_errors.end()) {
            devices_with_timing_errors.push_back(*device);
            logging::log_with_trace(*m_logger, "Failed to read stream time",
                                    Error("Pa_GetStreamTime returned no time for this stream"));
        }
        return 0.0;
    }
    return t;
}

// Takes an action and ring created elsewhere, with no stream of its own; any current stream is
// closed. Channels already chosen are kept, and only unset ones get defaults.
void AudioBackend::attach_capture(std::shared_ptr<RecordingAction> newAction, int nchannels) {
    drop_stream(stream);
    ringBuffer = newAction->ring;
    use_action(std::move(newAction));
    nchannels_max = nchannels;
    if (!first_channel)
        first_channel = 0;
    if (!second_channel)
        second_channel = nchannels == 1 ? 0 : 1;
    emit input_changed();
}

// Watching needs a stream and an action. The current frame count becomes the baseline, so only
// frames that arrive later count as delivery.
void AudioBackend::watch_capture(bool on) {
    m_watching = on && stream && action;
    if (!m_watching)
        return;
    m_lastFrames = action->frames_received.load(std::memory_order_relaxed);
    m_framesSinceStart = false;
    m_sinceFrames.start();
}

// Each new frame count clears a loss and restarts the clock. Otherwise, when not already lost, the
// input is lost if the stream is gone or stopped, or if it is silent longer than the limit. The
// limit is kFirstFramesSeconds before the first frames and kInputLostSeconds after them, and
// elapsed() is compared in milliseconds.
void AudioBackend::check_capture() {
    if (!m_watching)
        return;
    const std::uint64_t frames = action->frames_received.load(std::memory_order_relaxed);
    if (frames != m_lastFrames) {
        m_lastFrames = frames;
        m_framesSinceStart = true;
        m_sinceFrames.start();
        set_input_lost(false);
        return;
    }
    if (m_inputLost)
        return;
    const double limit = m_framesSinceStart ? kInputLostSeconds : kFirstFramesSeconds;
    if (!stream)
        set_input_lost(true, "the capture stream was given up");
    else if (!stream->active())
        set_input_lost(true, "the capture stream stopped");
    else if (static_cast<double>(m_sinceFrames.elapsed()) > 1000.0 * limit)
        set_input_lost(true,
                       m_framesSinceStart ? "no audio received for a second" : "no audio after the start");
}

// Does nothing when the state does not change, so repeated losses do not reset the backoff. The
// retry is queued on the event loop instead of being called directly, because set_input_lost is
// itself reached from follow_up, which retry_input calls.
void AudioBackend::set_input_lost(bool lost, const char* reason) {
    if (lost == m_inputLost)
        return;
    m_inputLost = lost;
    if (lost) {
        m_logger->error("Input lost: {}", reason ? reason : "the capture failed");
        m_reconnect.start(m_backoff.reset());
        QTimer::singleShot(0, this, &AudioBackend::retry_input);
    } else {
        m_reconnect.stop();
        m_logger->info("Input delivers again");
    }
    emit input_lost_changed(lost);
}

// The lag clock starts at the first lagging block and the warning is logged once, after one second
// of stream time spent lagging. Any block back within the limit clears both.
void AudioBackend::note_lag(double readTime, double streamTime) {
    if (readTime >= streamTime - kLagLimitSeconds) {
        m_lagSince = -1.0;
        m_lagReported = false;
        return;
    }
    // A burst after a slow start catches up by itself; only lasting lag counts.
    if (m_lagSince < 0.0)
        m_lagSince = streamTime;
    else if (!m_lagReported && streamTime - m_lagSince >= kLagPersistSeconds) {
        m_lagReported = true;
        m_logger->warn("Ringbuffer lagging behind: ringbuffer time = {:f}, stream time = {:f}", readTime,
                       streamTime);
    }
}

// Called per tick: it finishes pending control work, checks delivery, then drains every whole
// block in the ring. Each block emits one new_data_available with the time of its last frame.
void AudioBackend::fetchAudioData() {
    follow_up();
    check_capture();
    if (!action || !ringBuffer)
        return;
    const std::size_t n = FRAMES_PER_BUFFER;
    const std::size_t nch = static_cast<std::size_t>(nchannels_max);
    const std::size_t rows = duo_input ? 2 : 1;
    if (nch == 0)
        return;
    // A channel the device does not have reads the last one, never past the frame.
    const std::size_t first =
        std::min(static_cast<std::size_t>(std::max(first_channel.value_or(0), 0)), nch - 1);
    const std::size_t second =
        std::min(static_cast<std::size_t>(std::max(second_channel.value_or(0), 0)), nch - 1);
    if (m_block.rows() != rows || m_block.cols() != n)
        m_block.resize(rows, n);

    // A partial block stays in the ring until a later tick completes it.
    if (ringBuffer->readAvailable() < n)
        return;
    // One clock read per tick: the blocks drained together were all there by now.
    const double stream_time = get_stream_time();
    while (ringBuffer->readAvailable() >= n) {
        const auto regions = ringBuffer->readRegions(n);

        // Pick the channels straight out of the interleaved pieces, both in
        // one pass over the frames.
        const std::size_t firstFrames = regions.first.size() / nch;
        double* row0 = m_block.row(0).data();
        double* row1 = duo_input ? m_block.row(1).data() : nullptr;
        auto pick = [&](const float* frames, std::size_t count, std::size_t at) {
            if (row1) {
                for (std::size_t i = 0; i < count; ++i) {
                    row0[at + i] = frames[i * nch + first];
                    row1[at + i] = frames[i * nch + second];
                }
            } else {
                for (std::size_t i = 0; i < count; ++i)
                    row0[at + i] = frames[i * nch + first];
            }
        };
        // Fills frames 0..firstFrames-1 from the first piece and the rest of the n frames from the
        // second.
        pick(regions.first.data(), firstFrames, 0);
        pick(regions.second.data(), n - firstFrames, firstFrames);

        // A sound server delivers its first frames a second or more after the
        // start while its clock already runs: the first block after a start
        // anchors the newest captured frame to the clock.
        if (stream_read_index == 0 && stream_time != 0.0)
            stream_start_time =
                stream_time - static_cast<double>(ringBuffer->readAvailable()) / SAMPLING_RATE;
        ringBuffer->advanceRead(n);

        stream_read_index += static_cast<std::int64_t>(n);
        const double stream_read_time =
            stream_start_time + static_cast<double>(stream_read_index) / SAMPLING_RATE;
        // The start is pulled back so a block's read time never runs ahead of the clock; this
        // applies only to the first 100000 frames read.
        if (stream_read_time > stream_time && stream_read_index < 100000)
            stream_start_time -= stream_read_time - stream_time;
        note_lag(stream_read_time, stream_time);

        bool overflow = false;
        if (take_new_overflows()) {
            overflow = true;
            m_logger->info("Stream overflow!");
            emit underflow();
        }
        // Logged only for the first block since construction, because chunk_number is never reset.
        if (chunk_number == 0)
            m_logger->info("First block captured at stream time {:f}", stream_read_time);
        emit new_data_available(m_block, stream_read_time, overflow);
        chunk_number += 1;
    }
}

// Submits the stop without waiting for it; follow_up handles its outcome. A lost stream that
// stopped is dropped instead of stopped.
void AudioBackend::pause() {
    m_running = false;
    watch_capture(false);
    follow_up();
    drop_dead_stream();
    if (!stream)
        return;
    // Nothing waits for the stop: a resume queues behind it, and one that
    // hangs is taken up by follow_up().
    m_stopping = {m_control.submit([target = stream] { target->stop(); }, kResumeBudget), stream.get()};
    follow_up();
}

// Frames and overflows from before the start are dropped. Moving the overflow baseline to the
// current count means they are never added to xruns.
void AudioBackend::restart() {
    // What the ring still holds was captured before this start: drop it (a
    // reader-side drain, safe while the callback runs), and with it the
    // overflows of a ring that filled up while nobody read.
    if (ringBuffer)
        ringBuffer->advanceRead(ringBuffer->readAvailable());
    if (action)
        m_actionOverflows = action->input_overflows.load(std::memory_order_relaxed);
    reset_block_timing();
    m_running = true;
    m_closed = false;
    follow_up();
    // A stream whose server went away while paused was dropped just now;
    // one that opens meanwhile starts when it is done.
    drop_dead_stream();
    // An open in flight either adopts and keeps running, or reports a loss when it fails.
    if (m_opening)
        return;
    if (!stream) {
        // Closed before (a second main window in one process), or dropped:
        // open again.
        if (!m_inputLost && device)
            open_async(*device);
        else
            retry_input();
        return;
    }
    // The GUI thread waits only the budget; a start that takes longer (a
    // server that went away while paused) shows the input as lost at once
    // and finishes, or is given up, on the worker.
    m_starting = {m_control.submit([target = stream] { target->start(); }, kResumeBudget), stream.get()};
    follow_up();
    // A start still pending after the budget shows the input as lost; follow_up later watches it
    // or keeps it lost.
    if (m_starting)
        set_input_lost(true, "the capture stream did not start in time");
}

// m_closed is set first so that an open finishing inside the follow_up of pause is not adopted.
// Then the stop is queued, an open in flight is discarded, and the stream closes on the worker.
void AudioBackend::close() {
    m_logger->info("Captured {} blocks, {} input overflows", chunk_number, xruns);
    m_closed = true;
    m_reconnect.stop();
    pause();
    discard_opening();
    drop_stream(stream);
}

// The shared result moves into a worker task that is queued after the open, so whatever the open
// produces closes there.
void AudioBackend::discard_opening() {
    if (!m_opening)
        return;
    // What it opens closes on the worker, after it.
    m_control.submit([opened = std::move(m_opening->opened)]() mutable { opened.reset(); });
    m_opening.reset();
}

// The caller owns the returned stream, which is not started here. Samples are 16-bit integers on
// every output channel of the device. The callback reaches the stream through the raw pointer
// passed to the trampoline. s_open counts it for may_reinitialise.
std::unique_ptr<OutputStream> AudioBackend::open_output_stream(const DeviceRecord& d,
                                                               OutputCallback callback) {
    if (const QString problem = rate_problem(d); !problem.isEmpty())
        throw Error(problem.toStdString());
    auto out = std::make_unique<OutputStream>();
    out->m_callback = std::move(callback);
    out->m_channels = d.max_output_channels;
    PaStreamParameters params{};
    params.device = d.index;
    params.channelCount = d.max_output_channels;
    params.sampleFormat = paInt16;
    params.suggestedLatency = d.default_high_output_latency;
    check_pa(Pa_OpenStream(&out->m_stream, nullptr, &params, SAMPLING_RATE, FRAMES_PER_BUFFER, paNoFlag,
                           &OutputStream::trampoline, out.get()),
             "Error opening OutputStream");
    ++OutputStream::s_open;
    return out;
}

// Returns nothing, so a rate problem or an unsupported format is signalled only through the thrown
// error or check_pa.
void AudioBackend::is_output_format_supported(const DeviceRecord& d, PaSampleFormat format) {
    if (const QString problem = rate_problem(d); !problem.isEmpty())
        throw Error(problem.toStdString());
    PaStreamParameters params{};
    params.device = d.index;
    params.channelCount = d.max_output_channels;
    params.sampleFormat = format;
    params.suggestedLatency = d.default_high_output_latency;
    check_pa(Pa_IsFormatSupported(nullptr, &params, SAMPLING_RATE), "Invalid sample format");
}

}  // namespace veltrane::audio
