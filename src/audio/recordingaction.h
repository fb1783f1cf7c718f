#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <portaudio.h>

#include "audio/captureringbuffer.h"

namespace veltrane::audio {

// The recording job of one capture stream: where the callback writes, the
// count of input overflows it saw and the count of frames it received.
// Thread contract: record() runs on the audio thread only (it never
// allocates, locks or logs); the GUI thread reads the ring and both counts.
struct RecordingAction {
    explicit RecordingAction(std::shared_ptr<CaptureRingBuffer> r) : ring(std::move(r)) {}

    // One capture callback's worth of interleaved frames (null: silence).
    void record(const float* input, unsigned long frames, PaStreamCallbackFlags status);

    std::shared_ptr<CaptureRingBuffer> ring;
    std::atomic<std::uint64_t> input_overflows{0};
    // Only watched for change: a capture that stopped delivering.
    std::atomic<std::uint64_t> frames_received{0};
};

}  // namespace veltrane::audio
