#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include <QString>

#include "app/support.h"
#include "core/guard.h"

namespace veltrane::app {

// The three parts of a failure: its kind (type name), value (message) and
// call trace (empty where none was captured).
struct FailureInfo {
    std::string kind;
    std::string value;
    std::string trace;
};
FailureInfo failure_info(const std::exception_ptr& failure);

// Logs "Unhandled exception: %s" at CRITICAL with the failure's full text
// (trace, then kind and message) and returns the notice as rich text. The
// full text is HTML-escaped before it is laid out, so markup-looking text in
// a message or device name is shown, not interpreted.
QString fileexcepthook(const std::string& kind, const std::string& value, const std::string& trace);
QString fileexcepthook(const std::exception_ptr& failure);

// Shows the notice modally (creating the Qt application object if there is
// none yet). Abort ends the process with status 1 after flushing the log;
// any other answer logs "Try to continue" and returns. A failure of the box
// itself is logged and swallowed. Called off the GUI thread, the box is
// queued to the GUI thread and this returns at once.
void errorBox(const QString& notice);

// Ends the process at once with `status`, after flushing the log. No
// destructors or exit handlers run: a failure notice may be on the stack
// with Qt objects alive, and tearing those down half-way is what must not
// happen on the way out of a failure.
[[noreturn]] void exit_process(int status);

// ---- The process-wide handler -------------------------------------------

using ExceptHook = std::function<void(std::exception_ptr)>;

// The handler in force when nothing else is installed: fileexcepthook, then
// errorBox, without a guard.
void excepthook(std::exception_ptr failure);

// Replaces the process-wide handler; an empty function restores excepthook.
void set_excepthook(ExceptHook hook);

// Installs a handler for its own lifetime and puts back the one in force
// before when it goes, also when it goes during unwinding. The main window
// holds one as a member, so a failure later in its construction no longer
// reaches a handler of a half-built window:
//   GuardedExceptionHandler m_guard{...};
//   ScopedExceptHook m_hook{[this](std::exception_ptr e) { excepthook(e); }};
class ScopedExceptHook {
public:
    explicit ScopedExceptHook(ExceptHook hook);
    ~ScopedExceptHook();
    ScopedExceptHook(const ScopedExceptHook&) = delete;
    ScopedExceptHook& operator=(const ScopedExceptHook&) = delete;

private:
    ExceptHook m_previous;
};

// Makes this component's handler (the one set_excepthook chooses) the
// process-wide one of core, behind veltrane::handle_exception. Idempotent.
// Done when this component is loaded, and again by everything below, so a
// failure reaches the notice also during static initialisation.
void install_exception_handler();

// core's guard (docks and views use it directly), with the handler above
// in force.
inline void handle_exception(std::exception_ptr failure) noexcept {
    install_exception_handler();
    veltrane::handle_exception(failure);
}
template <class F>
bool guarded(F&& f) noexcept {
    install_exception_handler();
    return veltrane::guarded(std::forward<F>(f));
}
template <class R, class F>
R guarded_or(R fallback, F&& f) noexcept {
    install_exception_handler();
    return veltrane::guarded_or(std::move(fallback), std::forward<F>(f));
}

// Installs the handler above and routes std::terminate there: the failure
// (if any) goes to the handler on the GUI thread, or is logged elsewhere;
// then the process aborts. Idempotent.
void install_terminate_handler();

// The guarded handler of the main window: at most one notice at a time; a
// failure while a notice is open is only logged (at CRITICAL, by
// fileexcepthook). An interrupt from the terminal goes to `on_interrupt`
// when one is given. Owned by the main window, which installs it with
//   set_excepthook([this](std::exception_ptr e) { m_guard(e); });
class GuardedExceptionHandler {
public:
    using Box = std::function<void(const QString&)>;

    explicit GuardedExceptionHandler(std::function<void()> on_interrupt = {}, Box box = errorBox);

    void operator()(std::exception_ptr failure);

    // True while this handler's notice is open.
    bool errorDialogOpened() const { return m_errorDialogOpened; }

private:
    std::function<void()> m_onInterrupt;
    Box m_box;
    bool m_errorDialogOpened = false;
};

}  // namespace veltrane::app
