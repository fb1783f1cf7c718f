#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <portaudio.h>

namespace veltrane::audio {

// Called on the audio thread: fill all `frames` x channels interleaved
// 16-bit samples of `out`. Must not allocate, lock or log.
using OutputCallback =
    std::function<void(std::int16_t* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                       PaStreamCallbackFlags status)>;

// An open PortAudio output stream driven by an OutputCallback; without a
// callback it plays silence.
// Thread contract: opened, started, stopped and closed on one thread at a
// time, usually a stream-control worker (the driver may hang there); the
// callback runs on the audio thread.
class OutputStream {
public:
    OutputStream() = default;
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    void start();
    void stop();
    void close();
    bool active() const;
    int channels() const { return m_channels; }
    // Seconds from the callback's block to the listener, as PortAudio
    // reports it for the open stream (0 when closed). A stop may drop what
    // is still on the way: a caller that wants its last block heard lets
    // this much silence follow it first.
    double output_latency() const;
    // Output streams open in the process: PortAudio cannot be restarted under them.
    static int open_count() { return s_open; }

private:
    friend class AudioBackend;
    static int trampoline(const void*, void* output, unsigned long frames,
                          const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status, void* self);
    PaStream* m_stream = nullptr;
    OutputCallback m_callback;
    int m_channels = 0;
    static inline std::atomic<int> s_open{0};
};

}  // namespace veltrane::audio
