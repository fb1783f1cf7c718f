/*
 * Produces Python-style text tracebacks for Error exceptions. On Linux, current_trace collects up
 * to 128 return addresses with backtrace, names each through locate_code, and prints them
 * outermost first from main. On macOS it prints backtrace_symbols' lines in reverse; elsewhere it
 * prints a placeholder line. Error stores the trace taken when it is constructed.
 */
#include "core/error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

#include "core/elfsymbols.h"

#if defined(__linux__)
#include <execinfo.h>
#define VELTRANE_ELF_TRACES 1
#elif defined(__APPLE__)
#include <execinfo.h>
#endif

namespace veltrane {

namespace {
#ifdef VELTRANE_ELF_TRACES
// "module: function+0x12", or "module: +0x1234" where nothing is known.
std::string describe_frame(void* frame) {
    // A return address points after the call; look up the call itself.
    const auto address = reinterpret_cast<uintptr_t>(frame) - 1;
    const CodeLocation where = locate_code(address);
    if (!where.found)
        return "?";
    std::string module = module_name(where.module);
    if (module.empty())
        module.assign(1, '?');
    char hex[32];
    if (!where.function.empty()) {
        // The offset is measured from the function start to the return address itself, since
        // address + 1 undoes the lookup shift. Example: return at 0x1050 in a function starting at
        // 0x1000 gives "+0x50".
        std::snprintf(hex, sizeof hex, "+0x%lx", static_cast<unsigned long>(address + 1 - where.start));
        return module + ": " + where.function + hex;
    }
    // With no function known, the offset is taken from the bias, which gives the file-relative
    // address.
    std::snprintf(hex, sizeof hex, "+0x%lx", static_cast<unsigned long>(address + 1 - where.bias));
    return module + ": " + hex;
}
#endif
}  // namespace

std::string current_trace(int skip) {
    std::string out = "Traceback (most recent call last):\n";
#if defined(VELTRANE_ELF_TRACES)
    std::vector<void*> frames(128);
    int n = backtrace(frames.data(), static_cast<int>(frames.size()));
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(n));
    // skip drops that many innermost frames; Error passes 2 for current_trace and its own
    // constructor.
    for (int i = skip; i < n; ++i)
        lines.push_back(describe_frame(frames[static_cast<size_t>(i)]));
    // Outermost first, like the usual traceback reading order; the C
    // run-time's frames outside main tell nothing.
    int first = static_cast<int>(lines.size()) - 1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const std::string& l = lines[static_cast<size_t>(i)];
        auto colon = l.find(": ");
        // Matching ": main+" from the colon takes only a function named exactly main: "app:
        // main+0x3a" matches, "app: domain+0x10" does not.
        if (colon != std::string::npos && l.compare(colon, 7, ": main+") == 0) {
            first = i;
            break;
        }
    }
    for (int i = first; i >= 0; --i) {
        out += "  ";
        out += lines[static_cast<size_t>(i)];
        out += '\n';
    }
#elif defined(__APPLE__)
    std::vector<void*> frames(128);
    int n = backtrace(frames.data(), static_cast<int>(frames.size()));
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames.data(), n), std::free);
    // Newest frames sit at low indices, so walking down from n-1 prints outermost first and stops
    // before the skipped ones.
    for (int i = n - 1; symbols && i >= skip; --i) {
        out += "  ";
        out += symbols.get()[i];
        out += '\n';
    }
#else
    (void)skip;
    out += "  (no call trace on this platform)\n";
#endif
    return out;
}

// The trace is taken here, so it shows where the Error was built, not where it is caught.
Error::Error(const std::string& what) : std::runtime_error(what), m_trace(current_trace(2)) {}

std::string exception_type_name(const std::exception& e) {
    // typeid of a reference to a polymorphic type gives the dynamic type, such as a derived
    // exception class.
    return demangle(typeid(e).name());
}

}  // namespace veltrane
