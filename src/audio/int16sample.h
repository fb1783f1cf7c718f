#pragma once

#include <cstdint>

namespace veltrane::audio {

// A float sample for a 16-bit output stream: limited to full scale, scaled
// by 32767 and truncated toward zero (the product of a float and 32767 is
// exact in double); NaN is silence.
inline std::int16_t to_int16(float v) {
    if (v >= 1.0f)
        return 32767;
    if (v <= -1.0f)
        return -32767;
    if (v != v)
        return 0;
    return static_cast<std::int16_t>(static_cast<double>(v) * 32767.0);
}

}  // namespace veltrane::audio
