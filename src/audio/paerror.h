#pragma once

#include <portaudio.h>

namespace veltrane::audio {

// Throws Error "<what>: <PortAudio's text> [PaErrorCode <n>]" for a negative result.
void check_pa(PaError err, const char* what);

}  // namespace veltrane::audio
