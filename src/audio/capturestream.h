#pragma once

#include <memory>

#include <portaudio.h>

#include "audio/recordingaction.h"

namespace veltrane::audio {

// An open PortAudio input stream feeding a RecordingAction. Closing (or
// destroying) it stops the callback before the action can go away.
// Thread contract: one thread at a time; start and stop may run on the
// stream-control worker (they can block inside the driver).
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

    friend class AudioBackend;
    PaStream* m_stream;
    std::shared_ptr<RecordingAction> m_action;
};

}  // namespace veltrane::audio
