#pragma once

#include <QApplication>

namespace veltrane::app {

class InterruptHandler;

// The Qt application object of Veltrane. Whatever a slot, event handler or
// timer throws is caught at the event dispatch and handed to the process-wide
// handler (handle_exception) instead of ending the process; std::terminate
// and Ctrl+C/SIGTERM/SIGHUP are routed there too.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    InterruptHandler* m_interrupts = nullptr;
};

// Scaled screens: Qt scales every logical pixel (sizes, type, lines) by the
// screen's factor, from QT_SCALE_FACTOR or the desktop's Xft.dpi, without
// rounding it, so 1.25 and 1.5 stay themselves rather than becoming 1 and 2.
// Call before the application object exists.
void set_high_dpi_policy();

// Leaves the event loop with `status` once it runs: unlike
// QCoreApplication::exit, a request made before exec() (an interrupt during
// start-up) is not lost. For the main window's answer to an interrupt:
//   close(); request_exit(0);
void request_exit(int status);

}  // namespace veltrane::app
