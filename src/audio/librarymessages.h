#pragma once

#include <cstddef>

namespace veltrane::audio {

// Sends what the ALSA and JACK client libraries print while PortAudio probes
// its host APIs ("ALSA lib ... cannot find card", "Cannot connect to server
// socket", ...) to the log at debug level instead of the terminal, each
// distinct text once per run (at most kMaxLibraryMessages of them). Both
// libraries are looked up at run time (they come with PortAudio, if at all),
// so neither is a build dependency. Call before Pa_Initialize; idempotent.
void route_library_messages();

// The logger those messages go to. A development run's console leaves its
// debug lines out: they are kept in the log file only.
inline constexpr const char* kLibraryMessagesLogger = "audiobackend.libraries";
inline constexpr std::size_t kMaxLibraryMessages = 1000;

}  // namespace veltrane::audio
