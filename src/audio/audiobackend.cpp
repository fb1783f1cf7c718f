#include "audio/audiobackend.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.h"
#include "core/metatypes.h"
#include "core/log.h"

namespace veltrane::audio {

namespace {

void check(PaError err, const char* what) {
    if (err < 0)
        throw Error(fmt::format("{}: {} [PaErrorCode {}]", what, Pa_GetErrorText(err), err));
}

// Capture callback: copy frames, count overflows. Nothing else: no
// allocation, no lock, no logging.
int captureCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags status, void* user) {
    auto* action = static_cast<RecordingAction*>(user);
    std::uint64_t overflows = (status & paInputOverflow) ? 1 : 0;
    const std::size_t written = action->ring->write(static_cast<const float*>(input), frames);
    // A full ring loses frames just as a driver overflow does.
    if (written < frames)
        overflows += 1;
    if (overflows)
        action->input_overflows.fetch_add(overflows, std::memory_order_relaxed);
    return paContinue;
}

}  // namespace

// ---------------------------------------------------------------- streams

CaptureStream::CaptureStream(PaStream* stream, std::shared_ptr<RecordingAction> action)
    : m_stream(stream), m_action(std::move(action)) {}

CaptureStream::~CaptureStream() {
    if (m_stream) {
        Pa_AbortStream(m_stream);
        Pa_CloseStream(m_stream);
    }
}

void CaptureStream::start() {
    if (Pa_IsStreamStopped(m_stream) == 1)
        check(Pa_StartStream(m_stream), "Error starting stream");
}

void CaptureStream::stop() {
    if (Pa_IsStreamStopped(m_stream) == 0)
        check(Pa_StopStream(m_stream), "Error stopping stream");
}

bool CaptureStream::active() const { return Pa_IsStreamActive(m_stream) == 1; }
double CaptureStream::time() const { return Pa_GetStreamTime(m_stream); }

double CaptureStream::latency() const {
    const PaStreamInfo* info = Pa_GetStreamInfo(m_stream);
    return info ? info->inputLatency : 0.0;
}

OutputStream::~OutputStream() { close(); }

int OutputStream::trampoline(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                             PaStreamCallbackFlags status, void* self) {
    static_cast<OutputStream*>(self)->m_callback(static_cast<std::int16_t*>(output), frames, time, status);
    return paContinue;
}

void OutputStream::start() {
    if (m_stream && Pa_IsStreamStopped(m_stream) == 1)
        check(Pa_StartStream(m_stream), "Error starting stream");
}

void OutputStream::stop() {
    if (m_stream && Pa_IsStreamStopped(m_stream) == 0)
        check(Pa_StopStream(m_stream), "Error stopping stream");
}

void OutputStream::close() {
    if (m_stream) {
        Pa_AbortStream(m_stream);
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }
}

bool OutputStream::active() const { return m_stream && Pa_IsStreamActive(m_stream) == 1; }

// ---------------------------------------------------------------- backend

AudioBackend& AudioBackend::instance() {
    static AudioBackend* backend = new AudioBackend(Mode::Devices);
    return *backend;
}

AudioBackend::AudioBackend(Mode mode, QObject* parent)
    : QObject(parent), m_logger(logging::get("audiobackend")), m_mode(mode) {
    qRegisterMetaType<Array2D>();
    m_logger->info("Initializing audio backend");
    if (m_mode == Mode::Devices) {
        check(Pa_Initialize(), "Error initializing PortAudio");
        m_paInitialised = true;
        input_devices = get_input_devices();
        output_devices = get_output_devices();
    }
    m_logger->info("Found {} input devices and {} output devices", input_devices.size(), output_devices.size());

    for (const auto& candidate : input_devices) {
        try {
            auto opened = open_stream(candidate);
            opened.stream->start();
            stream = std::move(opened.stream);
            ringBuffer = std::move(opened.ring);
            action = std::move(opened.action);
            nchannels_max = opened.nchannels;
            device = candidate;
            m_logger->info("Success");
            break;
        } catch (const std::exception& e) {
            logging::log_with_trace(*m_logger, "Failed to open stream", e);
        }
    }
    if (device)
        set_default_channels();
    xruns = 0;
    chunk_number = 0;
    devices_with_timing_errors.clear();
}

AudioBackend::~AudioBackend() {
    stream.reset();
    if (m_paInitialised)
        Pa_Terminate();
}

std::vector<DeviceRecord> AudioBackend::enumerate(bool input) {
    std::vector<DeviceRecord> all;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info)
            continue;
        DeviceRecord d;
        d.name = QString::fromUtf8(info->name);
        d.hostapi = info->hostApi;
        if (const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi))
            d.hostapi_name = QString::fromUtf8(api->name);
        d.max_input_channels = info->maxInputChannels;
        d.max_output_channels = info->maxOutputChannels;
        d.default_high_input_latency = info->defaultHighInputLatency;
        d.default_high_output_latency = info->defaultHighOutputLatency;
        d.index = i;
        all.push_back(d);
    }
    auto channels = [input](const DeviceRecord& d) { return input ? d.max_input_channels : d.max_output_channels; };
    if (std::none_of(all.begin(), all.end(), [&](const DeviceRecord& d) { return channels(d) > 0; }))
        return {};

    std::optional<int> defaultIndex;
    try {
        const PaDeviceIndex def = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        if (def == paNoDevice || def < 0 || def >= count)
            throw Error(input ? "No default input device" : "No default output device");
        defaultIndex = def;
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger,
                                input ? "Failed to query the default input device"
                                      : "Failed to query the default output device",
                                e);
    }

    std::vector<DeviceRecord> result;
    if (defaultIndex)
        result.push_back(all[static_cast<std::size_t>(*defaultIndex)]);
    for (const auto& d : all)
        if (channels(d) > 0 && (!defaultIndex || d.index != *defaultIndex))
            result.push_back(d);
    return result;
}

std::vector<DeviceRecord> AudioBackend::get_input_devices() { return enumerate(true); }
std::vector<DeviceRecord> AudioBackend::get_output_devices() { return enumerate(false); }

QString AudioBackend::display_string(const DeviceRecord& d, bool input, bool isDefault) {
    return QStringLiteral("%1 (%2 channels) (%3) %4")
        .arg(d.name)
        .arg(input ? d.max_input_channels : d.max_output_channels)
        .arg(d.hostapi_name, isDefault ? QStringLiteral(" (default)") : QString());
}

QStringList AudioBackend::get_readable_devices_list() const {
    QStringList list;
    const PaDeviceIndex def = m_paInitialised ? Pa_GetDefaultInputDevice() : paNoDevice;
    for (const auto& d : input_devices)
        list << display_string(d, true, d.index == def);
    return list;
}

QStringList AudioBackend::get_readable_output_devices_list() const {
    QStringList list;
    const PaDeviceIndex def = m_paInitialised ? Pa_GetDefaultOutputDevice() : paNoDevice;
    for (const auto& d : output_devices)
        list << display_string(d, false, d.index == def);
    return list;
}

int AudioBackend::get_readable_current_device() const {
    if (!device)
        return -1;
    auto it = std::find(input_devices.begin(), input_devices.end(), *device);
    return it == input_devices.end() ? -1 : static_cast<int>(it - input_devices.begin());
}

QStringList AudioBackend::get_readable_current_channels() const {
    const int n = get_current_device_nchannels();
    if (n == 2)
        return {QStringLiteral("L"), QStringLiteral("R")};
    QStringList labels;
    for (int i = 0; i < n; ++i)
        labels << QString::number(i);
    return labels;
}

void AudioBackend::set_default_channels() {
    first_channel = 0;
    second_channel = device->max_input_channels == 1 ? 0 : 1;
}

std::pair<bool, int> AudioBackend::select_first_channel(int channel) {
    first_channel = channel;
    return {true, channel};
}

std::pair<bool, int> AudioBackend::select_second_channel(int channel) {
    second_channel = channel;
    return {true, channel};
}

void AudioBackend::log_supported_input_formats(const DeviceRecord& d) {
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
    m_logger->info("Supported formats for '{}' on '{}': [{}]", d.name.toStdString(), d.hostapi_name.toStdString(),
                   fmt::join(entries, ", "));
}

AudioBackend::OpenedStream AudioBackend::open_stream(const DeviceRecord& d) {
    log_supported_input_formats(d);
    m_logger->info("Opening the stream for device '{}'", d.name.toStdString());

    OpenedStream opened;
    opened.nchannels = d.max_input_channels;
    opened.ring = std::make_shared<CaptureRingBuffer>(kCaptureRingFrames, static_cast<std::size_t>(d.max_input_channels));
    opened.action = std::make_shared<RecordingAction>(opened.ring);

    PaStreamParameters params{};
    params.device = d.index;
    params.channelCount = d.max_input_channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = d.default_high_input_latency;
    PaStream* pa = nullptr;
    check(Pa_OpenStream(&pa, &params, nullptr, SAMPLING_RATE, FRAMES_PER_BUFFER, paNoFlag, captureCallback,
                        opened.action.get()),
          "Error opening InputStream");
    opened.stream = std::make_unique<CaptureStream>(pa, opened.action);
    m_logger->info("Device claims {} ms latency", static_cast<int>(1000.0 * opened.stream->latency()));
    return opened;
}

std::pair<bool, int> AudioBackend::select_input_device(int index) {
    const int previousIndex = get_readable_current_device();
    if (index < 0 || index >= static_cast<int>(input_devices.size())) {
        m_logger->error("Trying to open input device #{}: no such device", index);
        return {false, previousIndex};
    }
    const DeviceRecord candidate = input_devices[static_cast<std::size_t>(index)];

    auto previousStream = std::move(stream);
    auto previousRing = std::move(ringBuffer);
    auto previousAction = std::move(action);
    const int previousChannels = nchannels_max;
    const auto previousDevice = device;

    m_logger->info("Trying to open input device #{}", index);
    try {
        auto opened = open_stream(candidate);
        stream = std::move(opened.stream);
        ringBuffer = std::move(opened.ring);
        action = std::move(opened.action);
        nchannels_max = opened.nchannels;
        device = candidate;
        stream->start();
        stream_start_time = stream->time();
        stream_read_index = 0;
    } catch (const std::exception& e) {
        logging::log_with_trace(*m_logger, "Failed to open input device", e);
        stream.reset();  // stops and closes the new stream, if any
        stream = std::move(previousStream);
        ringBuffer = std::move(previousRing);
        action = std::move(previousAction);
        nchannels_max = previousChannels;
        device = previousDevice;
        return {false, previousIndex};
    }

    m_logger->info("Success");
    if (previousStream) {
        try {
            previousStream->stop();
        } catch (const std::exception& e) {
            logging::log_with_trace(*m_logger, "Failed to stop the previous stream", e);
        }
        previousStream.reset();
    }
    set_default_channels();
    return {true, index};
}

double AudioBackend::get_stream_time() {
    if (!stream)
        return m_timeSource ? m_timeSource() : 0.0;
    const double t = stream->time();
    // PortAudio reports an unreadable clock as 0.
    if (t == 0.0) {
        if (device && std::find(devices_with_timing_errors.begin(), devices_with_timing_errors.end(), *device) ==
                          devices_with_timing_errors.end()) {
            devices_with_timing_errors.push_back(*device);
            logging::log_with_trace(*m_logger, "Failed to read stream time",
                                    Error("Pa_GetStreamTime returned no time for this stream"));
        }
        return 0.0;
    }
    return t;
}

void AudioBackend::attach_capture(std::shared_ptr<RecordingAction> newAction, int nchannels) {
    stream.reset();
    ringBuffer = newAction->ring;
    action = std::move(newAction);
    nchannels_max = nchannels;
    if (!first_channel)
        first_channel = 0;
    if (!second_channel)
        second_channel = nchannels == 1 ? 0 : 1;
}

void AudioBackend::fetchAudioData() {
    if (!action || !ringBuffer)
        return;
    const std::size_t n = FRAMES_PER_BUFFER;
    const std::size_t nch = static_cast<std::size_t>(nchannels_max);
    const std::size_t rows = duo_input ? 2 : 1;
    if (nch == 0)
        return;
    // A channel the device does not have reads the last one, never past the frame.
    const std::size_t first = std::min(static_cast<std::size_t>(std::max(first_channel.value_or(0), 0)), nch - 1);
    const std::size_t second = std::min(static_cast<std::size_t>(std::max(second_channel.value_or(0), 0)), nch - 1);
    if (m_block.rows() != rows || m_block.cols() != n)
        m_block.resize(rows, n);

    while (ringBuffer->readAvailable() >= n) {
        const auto regions = ringBuffer->readRegions(n);
        const double stream_time = get_stream_time();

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
        pick(regions.first.data(), firstFrames, 0);
        pick(regions.second.data(), n - firstFrames, firstFrames);
        // Only the first block after a start needs the backlog (below).
        const std::size_t available = stream_read_index == 0 ? ringBuffer->readAvailable() : 0;
        ringBuffer->advanceRead(n);

        // Some drivers deliver the first frames seconds after the stream was
        // started while its clock already runs. Timing those frames from the
        // start would leave every later block "lagging" for good, so the
        // first block after a start anchors the newest captured frame to the
        // clock instead.
        const double lagLimit = 100.0 * FRAMES_PER_BUFFER / SAMPLING_RATE;
        const double late = stream_time - (stream_start_time + static_cast<double>(n) / SAMPLING_RATE);
        if (stream_read_index == 0 && stream_time != 0.0 && late > lagLimit) {
            stream_start_time = stream_time - static_cast<double>(available) / SAMPLING_RATE;
            m_logger->info("Capture started {:.3f} s late: block times follow the stream clock", late);
        }

        stream_read_index += static_cast<std::int64_t>(n);
        const double stream_read_time = stream_start_time + static_cast<double>(stream_read_index) / SAMPLING_RATE;
        if (stream_read_time > stream_time && stream_read_index < 100000)
            stream_start_time -= stream_read_time - stream_time;
        if (stream_read_time < stream_time - lagLimit)
            m_logger->warn("Ringbuffer lagging behind: ringbuffer time = {:f}, stream time = {:f}", stream_read_time,
                           stream_time);

        bool overflow = false;
        const std::uint64_t count = action->input_overflows.load(std::memory_order_relaxed);
        if (count > xruns) {
            overflow = true;
            xruns = count;
            m_logger->info("Stream overflow!");
            emit underflow();
        }
        if (chunk_number == 0)
            m_logger->info("First block captured at stream time {:f}", stream_read_time);
        emit new_data_available(m_block, stream_read_time, overflow);
        chunk_number += 1;
    }
}

void AudioBackend::pause() {
    if (stream)
        stream->stop();
}

void AudioBackend::restart() {
    if (stream)
        stream->start();
    stream_start_time = stream ? stream->time() : (m_timeSource ? m_timeSource() : 0.0);
    stream_read_index = 0;
}

void AudioBackend::close() {
    m_logger->info("Captured {} blocks, {} input overflows", chunk_number, xruns);
    if (stream) {
        stream->stop();
        stream.reset();
    }
}

std::unique_ptr<OutputStream> AudioBackend::open_output_stream(const DeviceRecord& d, OutputCallback callback) {
    auto out = std::make_unique<OutputStream>();
    out->m_callback = std::move(callback);
    out->m_channels = d.max_output_channels;
    PaStreamParameters params{};
    params.device = d.index;
    params.channelCount = d.max_output_channels;
    params.sampleFormat = paInt16;
    params.suggestedLatency = d.default_high_output_latency;
    check(Pa_OpenStream(&out->m_stream, nullptr, &params, SAMPLING_RATE, FRAMES_PER_BUFFER, paNoFlag,
                        &OutputStream::trampoline, out.get()),
          "Error opening OutputStream");
    return out;
}

void AudioBackend::is_output_format_supported(const DeviceRecord& d, PaSampleFormat format) {
    PaStreamParameters params{};
    params.device = d.index;
    params.channelCount = d.max_output_channels;
    params.sampleFormat = format;
    params.suggestedLatency = d.default_high_output_latency;
    check(Pa_IsFormatSupported(nullptr, &params, SAMPLING_RATE), "Invalid sample format");
}

}  // namespace veltrane::audio
