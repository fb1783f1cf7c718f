#include "audio/librarymessages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include <dlfcn.h>

#include "core/log.h"

namespace veltrane::audio {

namespace {

spdlog::logger& probe_logger() {
    static auto logger = logging::get(kLibraryMessagesLogger);
    return *logger;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The signature of snd_lib_error_handler_t.
void alsa_message(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    probe_logger().debug("ALSA lib {}:{}:({}) {}{}{}", file ? file : "?", line, function ? function : "?",
                         text, err ? ": " : "", err ? std::to_string(err) : std::string());
}

void jack_message(const char* text) {
    probe_logger().debug("JACK: {}", trimmed(text ? text : ""));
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
