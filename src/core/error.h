#pragma once

#include <stdexcept>
#include <string>

namespace veltrane {

// A failure carrying the quoted text and the call trace of where it was raised.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what);
    const std::string& trace() const { return m_trace; }

private:
    std::string m_trace;
};

// Call trace of the current thread, one frame per line, innermost last.
std::string current_trace(int skip = 1);

// Demangled type name of a live exception object.
std::string exception_type_name(const std::exception& e);

}  // namespace veltrane
