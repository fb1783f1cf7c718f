#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace veltrane {

// The one place a failure goes when nothing catches it. The application
// installs its handler (the failure notice) here; until it does, and in
// programs without it, a failure is only logged at CRITICAL.
// Thread contract: handle_exception may be called from any thread; the
// handler itself always runs on the GUI thread.
using FailureHandler = std::function<void(std::exception_ptr)>;

// Installs the process-wide handler and returns the one in force before;
// an empty function puts back the logging default.
FailureHandler set_failure_handler(FailureHandler handler);

// Hands a failure to the process-wide handler. Never throws. On a thread
// other than the GUI thread the failure is queued to the GUI thread.
void handle_exception(std::exception_ptr failure) noexcept;

// Runs `f`; a failure goes to the process-wide handler instead of escaping.
// Returns whether `f` completed. For every entry point that QML, a timer or
// a queued signal calls, where an escaping exception would unwind through
// the QML engine or the event loop:
//   void Foo::onClicked() { guarded([&] { ... }); }
template <class F>
bool guarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        handle_exception(std::current_exception());
        return false;
    }
}

// Same, for a method with a result: `fallback` when `f` failed.
template <class R, class F>
R guarded_or(R fallback, F&& f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        handle_exception(std::current_exception());
        return fallback;
    }
}

}  // namespace veltrane
