#include "app/application.h"

#include "app/desktopdpi.h"
#include "app/exceptionhandler.h"
#include "app/interrupt.h"

namespace veltrane::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    install_terminate_handler();
    m_interrupts = new InterruptHandler(this);
}

Application::~Application() {
    delete m_interrupts;
}

void set_high_dpi_policy() {
    // Without Xft.dpi, Qt on X11 derives the factor from the screen's size
    // in whole millimetres (1600 pixels at 96 DPI read back as 96.08) or the
    // server's guess (Xvfb's 100): factors like 1.0008 that blur every line.
    // The desktop's Xft.dpi decides, or 96 (1x).
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI") && x11_without_xft_dpi())
        qputenv("QT_FONT_DPI", "96");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void request_exit(int status) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handle_exception(std::current_exception());
        return false;
    }
}

}  // namespace veltrane::app
