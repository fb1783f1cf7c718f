/*
 * Turns a failure into a logged report and a modal notice, and routes core's process-wide failure
 * handler through a replaceable hook. Core's handler, registered once by
 * install_exception_handler, calls current_hook, which runs the installed hook or else excepthook.
 * fileexcepthook splits the failure into kind, message and trace, logs it and builds the rich-text
 * notice, and errorBox shows that notice on the GUI thread. The hook is state shared behind
 * g_hookMutex and swapped by set_excepthook and ScopedExceptHook; on_terminate and
 * GuardedExceptionHandler feed the same path.
 */
#include "app/exceptionhandler.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include "app/interrupt.h"
#include "core/error.h"
#include "core/log.h"
#include "logging/logsetup.h"
#include "version.h"

namespace veltrane::app {

namespace {

// Looked up on the first call and reused by every later report.
std::shared_ptr<spdlog::logger> logger() {
    static auto l = logging::get("exceptionhandler");
    return l;
}

// Escape first: the layout replacements below insert markup of their own.
QString details_html(const QString& text) {
    QString out = text.toHtmlEscaped();
    out.replace("\r\n", "\n");
    out.replace("\n", "<br>");
    // Non-breaking spaces keep the indentation of trace lines, which HTML would otherwise
    // collapse; for example "a  b\nc" becomes "a&nbsp;&nbsp;b<br>c".
    out.replace(" ", "&nbsp;");
    return out;
}

QString build_notice(const QString& full_text) {
    QString email = support_contact_email();
    QString tracker = support_issue_tracker();
    QString dir = logging::log_directory();

    // The subject is percent-encoded, so "Veltrane crash report" goes out as
    // "Veltrane%20crash%20report".
    QString mailto = "mailto:" + email +
                     "?subject=" + QString::fromLatin1(QUrl::toPercentEncoding("Veltrane crash report"));
    // QUrl gives "file:///home/..." on Unix and "file:///C:/..." on Windows,
    // with blanks and the like encoded, so the link opens the folder.
    QString dirUrl = QUrl::fromLocalFile(dir).toString(QUrl::FullyEncoded);
    QString version = QString("Veltrane ") + kVersion;
    QString time = QDateTime::currentDateTime().toString("yyyy-MM-dd, HH:mm:ss");

    QString n;
    n += "<h1>Oops! Something went wrong!</h1>";
    n += "<p>Sorry, there was an error we could not handle.</p>";
    n += "<p>You can choose to abort, or to ignore the error and try to continue (this is not guaranteed to "
         "work).</p>";
    n += "<h2>Please help us fix it!</h2>";
    n += "<p>Please send an e-mail to <a href=\"" + mailto.toHtmlEscaped() + "\">" + email.toHtmlEscaped() +
         "</a> with a short description of what you were doing, and attach the log file <i>" +
         logging::kLogFileName + "</i> from the following folder:</p>";
    n += "<p><a href=\"" + dirUrl.toHtmlEscaped() + "\">" + QDir::toNativeSeparators(dir).toHtmlEscaped() +
         "</a></p>";
    n += "<p>Alternatively, if you have an account on the service that hosts Veltrane's issue tracker, you "
         "can open "
         "a new issue there: <a href=\"" +
         tracker.toHtmlEscaped() + "\">" + tracker.toHtmlEscaped() + "</a>.</p>";
    n += "<h3>Error details</h3>";
    // The notice ends with the time, the version and then the escaped failure text.
    n += time + " (" + version.toHtmlEscaped() + ")<br>" + details_html(full_text);
    return n;
}

// Reuses a widget-capable application, refuses a non-GUI one, and creates one only when none
// exists. argc and argv are static because QApplication keeps referring to them for its whole
// lifetime.
QApplication* ensure_application() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    if (QCoreApplication::instance())
        throw Error("The running application object cannot show windows");
    // A failure early in start-up, before main created the application.
    static int argc = 1;
    static char arg0[] = "veltrane";
    static char* argv[] = {arg0, nullptr};
    return new QApplication(argc, argv);
}

// With no application object yet, the caller's thread counts as the GUI thread, and
// ensure_application will create the application there.
bool on_gui_thread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

std::mutex g_hookMutex;
ExceptHook g_hook;

// Copies the hook under the lock and runs it after the lock is released, so a hook that calls
// set_excepthook does not deadlock. An empty hook falls back to excepthook.
ExceptHook current_hook() {
    std::lock_guard lock(g_hookMutex);
    return g_hook ? g_hook : ExceptHook(excepthook);
}

// In force as soon as this component is part of the program.
const bool g_installed = (install_exception_handler(), true);

}  // namespace

// Rethrows the failure to learn its type. Error is tried first because it is the only kind that
// carries a trace. A null pointer or a non-standard exception yields "unknown exception" with an
// empty message and trace.
FailureInfo failure_info(const std::exception_ptr& failure) {
    FailureInfo info;
    if (!failure) {
        info.kind = "unknown exception";
        return info;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        info.kind = exception_type_name(e);
        info.value = e.what();
        info.trace = e.trace();
    } catch (const std::exception& e) {
        info.kind = exception_type_name(e);
        info.value = e.what();
    } catch (...) {
        info.kind = "unknown exception";
    }
    return info;
}

// Builds the text as the trace, a newline if it lacks one, then "kind: value". For example, trace
// "at f()", kind "std::runtime_error" and value "boom" give "at f()\nstd::runtime_error: boom". An
// empty trace adds no newline.
QString fileexcepthook(const std::string& kind, const std::string& value, const std::string& trace) {
    std::string full = trace;
    if (!full.empty() && full.back() != '\n')
        full += '\n';
    full += kind;
    full += ": ";
    full += value;
    logger()->critical("Unhandled exception: {}", full);
    return build_notice(QString::fromStdString(full));
}

QString fileexcepthook(const std::exception_ptr& failure) {
    FailureInfo info = failure_info(failure);
    return fileexcepthook(info.kind, info.value, info.trace);
}

void exit_process(int status) {
    // std::_Exit skips stream and library buffers, so the log is flushed first.
    logging::flush_logs();
    std::_Exit(status);
}

void errorBox(const QString& notice) {
    try {
        QApplication* app = ensure_application();
        // Re-enters itself through a queued call on the application object, which lives on the GUI
        // thread; the notice is copied into the lambda.
        if (!on_gui_thread()) {
            QMetaObject::invokeMethod(
                app, [notice] { errorBox(notice); }, Qt::QueuedConnection);
            return;
        }
        QMessageBox box;
        box.setObjectName("veltraneErrorBox");
        box.setWindowTitle("Veltrane error occured");
        box.setText(notice);
        box.setTextFormat(Qt::RichText);
        box.setStandardButtons(QMessageBox::Abort);
        QPushButton* ignore = box.addButton("Ignore and try to continue", QMessageBox::RejectRole);
        ignore->setObjectName("ignoreButton");
        // Abort has the reject role too, so Qt would pick no escape button and
        // Escape or the window's close button would do nothing. Closing the
        // box means continuing, never aborting by accident.
        box.setEscapeButton(ignore);
        box.button(QMessageBox::Abort)->setObjectName("abortButton");
        // exec blocks while the box is open. Only the Abort button ends the process; Ignore,
        // Escape and closing the window all continue.
        box.exec();
        if (box.clickedButton() == box.button(QMessageBox::Abort))
            exit_process(1);
        logger()->info("Try to continue");
    } catch (const std::exception& e) {
        logging::log_with_trace(*logger(), "Failed to display the error box", e);
    } catch (...) {
        logger()->error("Failed to display the error box\nunknown exception");
    }
}

void excepthook(std::exception_ptr failure) {
    errorBox(fileexcepthook(failure));
}

void install_exception_handler() {
    static std::once_flag once;
    // call_once makes concurrent first calls register only once. The registered lambda asks
    // current_hook on every failure, so later set_excepthook calls take effect without
    // reinstalling.
    std::call_once(once, [] { set_failure_handler([](std::exception_ptr e) { current_hook()(e); }); });
}

void set_excepthook(ExceptHook hook) {
    install_exception_handler();
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

ScopedExceptHook::ScopedExceptHook(ExceptHook hook) {
    install_exception_handler();
    std::lock_guard lock(g_hookMutex);
    // The previous hook is kept even when it is empty, meaning excepthook. Scoped hooks must be
    // destroyed in the reverse order of their creation, or an older hook comes back.
    m_previous = std::exchange(g_hook, std::move(hook));
}

ScopedExceptHook::~ScopedExceptHook() {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(m_previous);
}

namespace {
// The atomic flag makes a second entry abort at once, whether it comes from the hook itself or
// from another thread. Off the GUI thread the failure is only logged. The catch-all ensures that
// abort is always reached.
[[noreturn]] void on_terminate() noexcept {
    static std::atomic<bool> entered{false};
    if (entered.exchange(true))
        std::abort();
    try {
        if (auto failure = std::current_exception()) {
            if (on_gui_thread())
                current_hook()(failure);
            else
                fileexcepthook(failure);  // logs; a box cannot be shown from here
        } else {
            logger()->critical("Terminate called without an active exception\n{}", current_trace());
        }
        logger()->critical("Ending the process after an unhandled failure");
        logging::flush_logs();
    } catch (...) {
    }
    std::abort();
}
}  // namespace

void install_terminate_handler() {
    install_exception_handler();
    // The handler is installed first so that current_hook has core's route behind it.
    std::set_terminate(on_terminate);
}

GuardedExceptionHandler::GuardedExceptionHandler(std::function<void()> on_interrupt, Box box)
    : m_onInterrupt(std::move(on_interrupt)), m_box(std::move(box)) {}

void GuardedExceptionHandler::operator()(std::exception_ptr failure) {
    // An interrupt goes only to on_interrupt, with no log entry and no notice.
    if (m_onInterrupt && is_interrupt(failure)) {
        m_onInterrupt();
        return;
    }
    // Logging comes before the open-notice check so that a failure arriving during the modal box
    // is still recorded.
    QString notice = fileexcepthook(failure);
    if (m_errorDialogOpened)
        return;  // logged above; one notice at a time
    // Clears the flag even when m_box throws. Without this, every later failure would be logged
    // but never shown.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_errorDialogOpened};
    m_errorDialogOpened = true;
    m_box(notice);
}

}  // namespace veltrane::app
