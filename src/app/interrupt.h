#pragma once

#include <csignal>
#include <exception>
#include <string>

#include <QObject>

class QSocketNotifier;

namespace veltrane::app {

// The failure delivered to the process-wide handler when the user presses
// Ctrl+C in the terminal (SIGINT), the terminal goes away (SIGHUP) or the
// session asks the program to end (SIGTERM). The main window's handler
// answers it with a normal close.
class KeyboardInterrupt : public std::exception {
public:
    explicit KeyboardInterrupt(int signal = SIGINT);
    const char* what() const noexcept override { return m_what.c_str(); }
    int signal() const { return m_signal; }

private:
    int m_signal;
    std::string m_what;
};

bool is_interrupt(const std::exception_ptr& failure);
// The signal of an interrupt; 0 for any other failure.
int interrupt_signal(const std::exception_ptr& failure);
// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for any other.
std::string signal_name(int signal);

// Turns SIGINT, SIGTERM and SIGHUP into a KeyboardInterrupt handed to
// handle_exception on the GUI thread. The signal handler only writes one byte
// into a pipe; a QSocketNotifier on the GUI thread does the rest. A second
// signal while the first is still undelivered (the GUI thread is stuck) ends
// the process the default way, so Ctrl+C always works.
//
// One instance at a time (the signal dispositions are process-wide); the
// previous dispositions come back when it is destroyed. Create it on the GUI
// thread after the Qt application object (Application does).
class InterruptHandler : public QObject {
    Q_OBJECT
public:
    explicit InterruptHandler(QObject* parent = nullptr);
    ~InterruptHandler() override;

private:
    void deliver();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace veltrane::app
