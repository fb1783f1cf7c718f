#include "audio/librarymessages.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

#include <dlfcn.h>
#include <fmt/format.h>

#include "core/log.h"

namespace veltrane::audio {

namespace {

spdlog::logger& probe_logger() {
    static auto logger = logging::get(kLibraryMessagesLogger);
    return *logger;
}

// Every listing of the devices probes the same configurations again: while
// the sound server is away and the listing is retried, the same hundred lines
// would follow each other until the log rotated away the error that says what
// happened. A text is logged the first time only; the set is capped, so texts
// that differ every time cannot grow it without bound either.
void log_once(const std::string& text) {
    struct Seen {
        std::mutex mutex;
        std::unordered_set<std::string> texts;
        bool full = false;
    };
    // Never destroyed: a library may still report while the process exits.
    static auto* seen = new Seen;
    bool last = false;
    {
        std::lock_guard lock(seen->mutex);
        if (seen->full || !seen->texts.insert(text).second)
            return;
        last = seen->full = seen->texts.size() >= kMaxLibraryMessages;
    }
    probe_logger().debug("{}", text);
    if (last)
        probe_logger().debug("No further messages of the audio libraries are logged in this run");
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The signature of snd_lib_error_handler_t.
void alsa_message(const char* file, int line, const char* function, int err, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_once(fmt::format("ALSA lib {}:{}:({}) {}{}{}", file ? file : "?", line, function ? function : "?",
                         text, err ? ": " : "", err ? std::to_string(err) : std::string()));
}

void jack_message(const char* text) {
    log_once("JACK: " + trimmed(text ? text : ""));
}

// Finds a library already in the process or loads it; null when absent.
void* open_library(const char* name) {
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD))
        return handle;
    return dlopen(name, RTLD_LAZY);
}

}  // namespace

void route_library_messages() {
    static const bool done = [] {
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (void* alsa = open_library("libasound.so.2"))
            if (auto set = reinterpret_cast<int (*)(AlsaHandler)>(dlsym(alsa, "snd_lib_error_set_handler")))
                set(&alsa_message);
        using JackHandler = void (*)(const char*);
        if (void* jack = open_library("libjack.so.0")) {
            if (auto set = reinterpret_cast<void (*)(JackHandler)>(dlsym(jack, "jack_set_error_function")))
                set(&jack_message);
            if (auto set = reinterpret_cast<void (*)(JackHandler)>(dlsym(jack, "jack_set_info_function")))
                set(&jack_message);
        }
        return true;
    }();
    (void)done;
}

}  // namespace veltrane::audio
