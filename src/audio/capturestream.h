#pragma once

#include <atomic>
#include <memory>

#include <portaudio.h>

#include "audio/recordingaction.h"

namespace veltrane::audio {

// An open PortAudio input stream feeding a RecordingAction. Closing (or
// destroying) it stops the callback before the action can go away.
// Thread contract: start and stop run on a stream-control worker (they can
// block inside the driver); one that never returned leaves the stream
// unusable: a later start or stop fails at once instead of meeting it in
// the driver. The jobs hold the stream (shared), so it is destroyed only
// after the last call on it has returned.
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
    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags status, void* action);

    // Marks a call under way for its lifetime; throws if one already is.
    class Call;

    friend class AudioBackend;
    PaStream* m_stream;
    std::atomic<bool> m_inCall{false};
    std::shared_ptr<RecordingAction> m_action;
};

}  // namespace veltrane::audio
