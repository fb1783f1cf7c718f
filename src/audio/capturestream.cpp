/*
 * Wraps an open PortAudio input stream whose static callback hands every buffer to the
 * RecordingAction given as user data. The destructor aborts and closes the stream in its body,
 * before the members are destroyed, so no callback can reach an action that is gone. start() and
 * stop() each hold a Call guard on m_inCall and act only when PortAudio reports the opposite
 * state.
 */
#include "audio/capturestream.h"

#include "audio/paerror.h"
#include "core/error.h"

namespace veltrane::audio {

CaptureStream::CaptureStream(PaStream* stream, std::shared_ptr<RecordingAction> action)
    : m_stream(stream), m_action(std::move(action)) {}

CaptureStream::~CaptureStream() {
    if (m_stream) {
        // Aborted rather than stopped, so closing does not wait for pending buffers to be
        // processed.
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

class CaptureStream::Call {
public:
    explicit Call(std::atomic<bool>& flag) : m_flag(flag) {
        // The flag stays set while a call is under way, and also after one that never returned. A
        // later call then throws here instead of entering the driver.
        if (m_flag.exchange(true, std::memory_order_acq_rel))
            throw Error("An earlier call on the capture stream has not returned");
    }
    ~Call() { m_flag.store(false, std::memory_order_release); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    std::atomic<bool>& m_flag;
};

void CaptureStream::start() {
    const Call call(m_inCall);
    // Pa_IsStreamStopped gives 1 for stopped, 0 for running and a negative error code; an error
    // starts nothing and throws nothing.
    if (Pa_IsStreamStopped(m_stream) == 1)
        check_pa(Pa_StartStream(m_stream), "Error starting stream");
}

void CaptureStream::stop() {
    const Call call(m_inCall);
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
