/*
 * Wraps a PortAudio output stream whose static trampoline passes each buffer to the stored
 * OutputCallback or fills it with silence. start() and stop() act only when PortAudio reports the
 * opposite state, so repeated calls do nothing.
 */
#include "audio/outputstream.h"

#include <cstring>

#include "audio/paerror.h"

namespace veltrane::audio {

OutputStream::~OutputStream() {
    close();
}

int OutputStream::trampoline(const void*, void* output, unsigned long frames,
                             const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status, void* self) {
    auto* stream = static_cast<OutputStream*>(self);
    auto* out = static_cast<std::int16_t*>(output);
    if (stream->m_callback)
        stream->m_callback(out, frames, time, status);
    else
        std::memset(out, 0, frames * static_cast<unsigned long>(stream->m_channels) * sizeof(std::int16_t));
    return paContinue;
}

void OutputStream::start() {
    if (m_stream && Pa_IsStreamStopped(m_stream) == 1)
        check_pa(Pa_StartStream(m_stream), "Error starting stream");
}

void OutputStream::stop() {
    if (m_stream && Pa_IsStreamStopped(m_stream) == 0)
        check_pa(Pa_StopStream(m_stream), "Error stopping stream");
}

void OutputStream::close() {
    if (m_stream) {
        // Aborting drops queued audio instead of waiting for it; results are ignored, so the
        // destructor's close() never throws.
        Pa_AbortStream(m_stream);
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
        --s_open;
    }
}

double OutputStream::output_latency() const {
    const PaStreamInfo* info = m_stream ? Pa_GetStreamInfo(m_stream) : nullptr;
    return info ? info->outputLatency : 0.0;
}

bool OutputStream::active() const {
    // A negative error result counts as inactive.
    return m_stream && Pa_IsStreamActive(m_stream) == 1;
}

}  // namespace veltrane::audio
