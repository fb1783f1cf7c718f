#include "core/error.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

namespace veltrane {

namespace {
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// "binary(_ZN3foo3barEv+0x12) [0x...]" -> "binary: foo::bar()+0x12"
std::string prettify(const std::string& line) {
    auto open = line.find('(');
    auto plus = line.find('+', open);
    auto close = line.find(')', open);
    if (open == std::string::npos || close == std::string::npos)
        return line;
    std::string module = line.substr(0, open);
    if (auto slash = module.rfind('/'); slash != std::string::npos)
        module = module.substr(slash + 1);
    if (plus == std::string::npos || plus > close || plus == open + 1)
        return module + ": " + line.substr(open + 1, close - open - 1);
    std::string symbol = line.substr(open + 1, plus - open - 1);
    return module + ": " + demangle(symbol.c_str()) + line.substr(plus, close - plus);
}
}  // namespace

std::string current_trace(int skip) {
    std::vector<void*> frames(64);
    int n = backtrace(frames.data(), static_cast<int>(frames.size()));
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames.data(), n), std::free);
    std::string out = "Traceback (most recent call last):\n";
    if (!symbols)
        return out;
    // Outermost first, like the usual traceback reading order.
    for (int i = n - 1; i >= skip; --i) {
        out += "  ";
        out += prettify(symbols.get()[i]);
        out += '\n';
    }
    return out;
}

Error::Error(const std::string& what) : std::runtime_error(what), m_trace(current_trace(2)) {}

std::string exception_type_name(const std::exception& e) { return demangle(typeid(e).name()); }

}  // namespace veltrane
