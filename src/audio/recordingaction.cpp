#include "audio/recordingaction.h"

namespace veltrane::audio {

void RecordingAction::record(const float* input, unsigned long frames, PaStreamCallbackFlags status) {
    std::uint64_t overflows = (status & paInputOverflow) ? 1 : 0;
    // A full ring loses frames just as a driver overflow does.
    if (ring->write(input, frames) < frames)
        overflows += 1;
    if (overflows)
        input_overflows.fetch_add(overflows, std::memory_order_relaxed);
    frames_received.fetch_add(frames, std::memory_order_relaxed);
}

}  // namespace veltrane::audio
