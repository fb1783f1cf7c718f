/*
 * Routes any failure that no caller caught to one process-wide handler. A mutex-guarded slot holds
 * the handler. handle_exception first moves to the GUI thread by queuing a call to itself on the
 * application object. There it copies the handler under the lock and calls it outside the lock.
 * With no handler installed, it writes a CRITICAL log line instead.
 */
#include "core/guard.h"

#include <mutex>

#include <QCoreApplication>
#include <QThread>

#include "core/log.h"

namespace veltrane {

namespace {
std::shared_ptr<spdlog::logger> logger() {
    // Looked up on the first call only; every later call returns the same logger.
    static auto l = logging::get("exceptionhandler");
    return l;
}

// Function-local, so a handler installed during static initialisation of
// another file is never overwritten by this one's.
struct Slot {
    std::mutex mutex;
    FailureHandler handler;
};
Slot& slot() {
    static Slot s;
    return s;
}

FailureHandler current_handler() {
    std::lock_guard lock(slot().mutex);
    // Returns a copy, so the handler runs without the lock held and may itself call
    // set_failure_handler without deadlocking on the non-recursive mutex.
    return slot().handler;
}

bool on_gui_thread() {
    auto* app = QCoreApplication::instance();
    // With no application object, every thread counts as the GUI thread, so the failure is handled
    // in place rather than queued to an event loop that does not exist.
    return !app || QThread::currentThread() == app->thread();
}

void log_failure(std::exception_ptr failure) {
    try {
        // Rethrown so that describe_current_exception can read it as the active exception.
        std::rethrow_exception(failure);
    } catch (...) {
        logger()->critical("Unhandled exception: {}", logging::describe_current_exception());
    }
}
}  // namespace

FailureHandler set_failure_handler(FailureHandler handler) {
    std::lock_guard lock(slot().mutex);
    return std::exchange(slot().handler, std::move(handler));
}

void handle_exception(std::exception_ptr failure) noexcept {
    try {
        if (!on_gui_thread()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [failure] { handle_exception(failure); }, Qt::QueuedConnection);
            return;
        }
        if (FailureHandler handler = current_handler())
            handler(failure);
        else
            log_failure(failure);
    } catch (...) {
        // The handler itself failed: the log is all that is left.
        try {
            logger()->critical("Unhandled exception in the exception handler: {}",
                               logging::describe_current_exception());
        } catch (...) {
        }
    }
}

}  // namespace veltrane
