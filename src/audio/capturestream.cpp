#include "audio/capturestream.h"

#include "audio/paerror.h"

namespace veltrane::audio {

CaptureStream::CaptureStream(PaStream* stream, std::shared_ptr<RecordingAction> action)
    : m_stream(stream), m_action(std::move(action)) {}

CaptureStream::~CaptureStream() {
    if (m_stream) {
        Pa_AbortStream(m_stream);
        Pa_CloseStream(m_stream);
    }
}

// Audio thread: copy frames, count overflows. Nothing else: no allocation,
// no lock, no logging.
int CaptureStream::callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                            PaStreamCallbackFlags status, void* action) {
    static_cast<RecordingAction*>(action)->record(static_cast<const float*>(input), frames, status);
    return paContinue;
}

void CaptureStream::start() {
    if (Pa_IsStreamStopped(m_stream) == 1)
        check_pa(Pa_StartStream(m_stream), "Error starting stream");
}

void CaptureStream::stop() {
    if (Pa_IsStreamStopped(m_stream) == 0)
        check_pa(Pa_StopStream(m_stream), "Error stopping stream");
}

bool CaptureStream::active() const {
    return Pa_IsStreamActive(m_stream) == 1;
}
double CaptureStream::time() const {
    return Pa_GetStreamTime(m_stream);
}

double CaptureStream::latency() const {
    const PaStreamInfo* info = Pa_GetStreamInfo(m_stream);
    return info ? info->inputLatency : 0.0;
}

}  // namespace veltrane::audio
