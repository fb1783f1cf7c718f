#pragma once

namespace veltrane {

// Rate of capture, output and every analysis.
inline constexpr int SAMPLING_RATE = 48000;
// Block size of the capture and output streams, and the unit of capture intake.
inline constexpr int FRAMES_PER_BUFFER = 512;

}  // namespace veltrane
