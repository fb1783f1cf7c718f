/*
 * Turns a negative PortAudio result into an Error; zero and positive results pass.
 */
#include "audio/paerror.h"

#include <fmt/format.h>

#include "core/error.h"

namespace veltrane::audio {

void check_pa(PaError err, const char* what) {
    if (err < 0)
        throw Error(fmt::format("{}: {} [PaErrorCode {}]", what, Pa_GetErrorText(err), err));
}

}  // namespace veltrane::audio
