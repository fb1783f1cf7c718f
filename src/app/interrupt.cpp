/*
 * Turns termination signals, or console control events on Windows, into a KeyboardInterrupt handed
 * to handle_exception on the GUI thread. On Unix, on_signal records the signal in g_pending and
 * writes its number as one byte into a non-blocking pipe; the InterruptHandler's socket notifier
 * then runs deliver on the GUI thread, which drains the pipe, clears g_pending and raises the
 * failure. On Windows the console handler queues the same work onto g_instance's thread. A
 * non-zero g_pending marks a signal not yet delivered.
 */
#include "app/interrupt.h"

#include <cerrno>

#include <QSocketNotifier>

#include "app/exceptionhandler.h"
#include "core/error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace veltrane::app {

namespace {
volatile std::sig_atomic_t g_pending = 0;
InterruptHandler* g_instance = nullptr;

#ifndef _WIN32
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];

extern "C" void on_signal(int sig) {
    // errno is restored on exit because write can change it under the interrupted code.
    int saved = errno;
    if (g_pending) {
        // The first one is still waiting for the GUI thread.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    g_pending = sig;
    unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}
#else
// Other events return FALSE so that the next handler or the default handling runs. A close event
// is reported as SIGTERM.
BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
        return FALSE;
    if (g_pending)
        return FALSE;  // default handling ends the process
    g_pending = type == CTRL_CLOSE_EVENT ? SIGTERM : SIGINT;
    // Runs on a thread of its own: queue to the GUI thread.
    if (g_instance)
        QMetaObject::invokeMethod(
            g_instance,
            [] {
                // The pending signal is read and cleared before handle_exception, so a later event
                // counts as a first one.
                int sig = g_pending;
                g_pending = 0;
                handle_exception(std::make_exception_ptr(KeyboardInterrupt(sig)));
            },
            Qt::QueuedConnection);
    return TRUE;
}
#endif
}  // namespace

KeyboardInterrupt::KeyboardInterrupt(int signal)
    : m_signal(signal), m_what(std::string("Interrupted (") + signal_name(signal) + ")") {}

std::string signal_name(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
#ifdef SIGHUP
        case SIGHUP:
            return "SIGHUP";
#endif
        default:
            return "signal " + std::to_string(sig);
    }
}

int interrupt_signal(const std::exception_ptr& failure) {
    if (!failure)
        return 0;
    try {
        std::rethrow_exception(failure);
    } catch (const KeyboardInterrupt& interrupt) {
        return interrupt.signal();
    } catch (...) {
        return 0;
    }
}

bool is_interrupt(const std::exception_ptr& failure) {
    return interrupt_signal(failure) != 0;
}

InterruptHandler::InterruptHandler(QObject* parent) : QObject(parent) {
    if (g_instance)
        throw Error("An interrupt handler is already installed");
    g_pending = 0;
#ifndef _WIN32
    // Both ends close on exec so child processes do not inherit them. SA_RESTART lets interrupted
    // system calls resume. The old dispositions are saved for the destructor.
    if (::pipe(g_pipe) != 0)
        throw Error("Cannot create the interrupt pipe");
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptHandler::deliver);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
#else
    SetConsoleCtrlHandler(on_console_event, TRUE);
#endif
    g_instance = this;
}

InterruptHandler::~InterruptHandler() {
#ifndef _WIN32
    // The old dispositions are restored before the pipe is closed, so no handler writes to a
    // closed descriptor.
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#else
    SetConsoleCtrlHandler(on_console_event, FALSE);
#endif
    g_instance = nullptr;
}

void InterruptHandler::deliver() {
#ifndef _WIN32
    unsigned char buf[16];
    int sig = 0;
    ssize_t n;
    // The loop reads until the non-blocking pipe is empty and keeps the last byte, so SIGINT
    // followed by SIGTERM delivers SIGTERM. If nothing was read, sig stays 0 and nothing is
    // raised.
    while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0)
        sig = buf[n - 1];
    if (sig == 0)
        return;
    g_pending = 0;
    handle_exception(std::make_exception_ptr(KeyboardInterrupt(sig)));
#endif
}

}  // namespace veltrane::app
