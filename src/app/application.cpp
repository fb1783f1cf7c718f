#include "app/application.h"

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
