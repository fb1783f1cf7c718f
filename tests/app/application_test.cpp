// Behaviour that ends or owns the process (the application object, Abort,
// std::terminate, signals) runs in a child: the test binary re-executes
// itself with VELTRANE_CHILD_SCENARIO set, and the scenario runs during
// static initialisation, before the shared test main creates its own
// application object.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "app/application.h"
#include "app/exceptionhandler.h"
#include "app/interrupt.h"
#include "core/error.h"
#include "errorboxdriver.h"
#include "logging/logsetup.h"

namespace veltrane::app {
namespace {

// ---- child side ------------------------------------------------------------

void print(const std::string& line) {
    // std::endl flushes each line, so what a scenario printed still reaches the parent when the
    // child later ends through std::terminate or std::_Exit.
    std::cout << line << std::endl;
}

// Installs a hook that writes each failure's text to stdout as "hook: …", which the parent matches
// line by line. Interrupts are rethrown from the hook instead of printed, so they are not reported
// as failures.
void print_failures_hook() {
    set_excepthook([](std::exception_ptr e) {
        if (is_interrupt(e)) {
            std::rethrow_exception(e);
        }
        print("hook: " + failure_info(e).value);
    });
}

// Calling through a volatile function pointer keeps the throw out of the compiler's sight, so it
// really happens at run time inside breaks_noexcept.
void (*volatile g_thrower)() = [] { throw Error("thrown through noexcept"); };
// An exception that leaves a noexcept function makes the runtime call std::terminate; the
// terminate-gui scenario uses this to reach terminate on the GUI thread.
void breaks_noexcept() noexcept {
    g_thrower();
}

// Runs one named scenario and returns the child's exit status. An unknown name gives 99. A return
// of 3 means the process survived where the parent expects it to end, and the parent then also
// sees "still running".
int run_scenario(const std::string& scenario, int& argc, char** argv) {
    // Logs go to the temporary folder that the parent passed in; the parent reads veltrane.log.txt
    // from there once the child has ended.
    logging::setup_logging(
        {logging::RunMode::Development, QString::fromLocal8Bit(qgetenv("VELTRANE_CHILD_LOGDIR"))});

    if (scenario == "abort") {
        Application app(argc, argv);
        // The driver polls for a modal message box, so it must be armed before errorBox opens its
        // modal loop. The parent expects status 1 from clicking Abort.
        test::answer_error_box("abortButton");
        errorBox(fileexcepthook(std::make_exception_ptr(Error("abort me"))));
        print("still running");
        return 3;
    }
    if (scenario == "slots") {
        Application app(argc, argv);
        print_failures_hook();
        // Three failures arrive by different routes: a timer, a queued signal-slot connection and
        // a queued invokeMethod. The 50 ms timer then exits with 0, which shows that the loop kept
        // running after all three.
        QTimer::singleShot(0, [] { throw Error("from a timer"); });
        QObject sender, receiver;
        QObject::connect(
            &sender, &QObject::objectNameChanged, &receiver,
            [] { throw std::runtime_error("from a queued slot"); }, Qt::QueuedConnection);
        // Emits objectNameChanged. Because the connection is queued, the throwing slot runs later
        // from the event loop, not inside this call.
        sender.setObjectName("go");
        QMetaObject::invokeMethod(
            &receiver, [] { throw Error("from an invoked method"); }, Qt::QueuedConnection);
        QTimer::singleShot(50, [] {
            print("event loop still running");
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    if (scenario == "terminate-worker") {
        Application app(argc, argv);
        print_failures_hook();
        // An exception that escapes a std::thread's function calls std::terminate on that thread.
        // The parent expects a crash exit with the failure logged, so join and the print after it
        // should never finish.
        std::thread([] { throw Error("in a worker thread"); }).join();
        print("still running");
        return 3;
    }
    if (scenario == "terminate-gui") {
        Application app(argc, argv);
        print_failures_hook();
        // The throw is deferred into the event loop so that terminate happens on the GUI thread
        // during exec. The parent expects the hook's line and then a crash exit.
        QTimer::singleShot(0, [] { breaks_noexcept(); });
        app.exec();
        print("still running");
        return 3;
    }
    if (scenario == "interrupt") {
        Application app(argc, argv);
        set_excepthook([](std::exception_ptr e) {
            if (is_interrupt(e)) {
                print("interrupted");
                request_exit(0);
            }
        });
        // Before the event loop runs, as during start-up.
        std::raise(SIGINT);
        QCoreApplication::processEvents();
        // Any status from exec other than 0 becomes 4, so the parent's check for exit code 0 also
        // shows that request_exit(0) was the way out.
        return app.exec() == 0 ? 0 : 4;
    }
    if (scenario == "interrupt-stuck") {
        Application app(argc, argv);
        // The GUI thread never returns to the event loop: a second Ctrl+C
        // must still end the process.
        QTimer::singleShot(0, [] {
            // Both signals are raised inside a slot that then blocks for 10 s, well within the
            // parent's 30 s wait. The parent expects a crash exit and no "still running", so the
            // process must end during the sleep.
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            print("still running");
        });
        return app.exec();
    }
    if (scenario == "no-widgets") {
        QCoreApplication app(argc, argv);
        // The box is asked for with only a QCoreApplication. The parent expects "returned" and an
        // ERROR log entry, so the failure to show the box is logged and not passed on.
        errorBox("<p>notice</p>");
        print("returned");
        return 0;
    }
    if (scenario == "before-application") {
        // The box must bring its own application object; answer it once that exists.
        qAddPreRoutine([] { test::answer_error_box("ignoreButton"); });
        bool completed = guarded([] { throw Error("before the application"); });
        print(std::string("completed: ") + (completed ? "yes" : "no"));
        print(std::string("application: ") + (QCoreApplication::instance() ? "yes" : "no"));
        return 0;
    }
    return 99;
}

// The initialiser of this namespace-scope constant runs during static initialisation, before main.
// Without the variable it returns false and the binary runs its tests normally. argc and argv are
// static because Qt's application object keeps referring to them for its lifetime.
const bool kChild = [] {
    const char* scenario = std::getenv("VELTRANE_CHILD_SCENARIO");
    if (!scenario)
        return false;
    static int argc = 1;
    static char arg0[] = "app_tests_child";
    static char* argv[] = {arg0, nullptr};
    int status = run_scenario(scenario, argc, argv);
    // std::_Exit runs no atexit handlers or static destructors, so logs and stdio buffers are
    // flushed by hand first; the test main never runs in the child.
    logging::flush_logs();
    std::fflush(nullptr);
    std::_Exit(status);
}();

// ---- parent side -----------------------------------------------------------

struct Child {
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string log;
};

// Re-runs the test binary as a child with the scenario and a fresh log folder. The offscreen
// platform lets widgets work without a display. The log is read before logDir is removed at
// return, and a missing file leaves log empty.
Child run_child(const char* scenario) {
    QTemporaryDir logDir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELTRANE_CHILD_SCENARIO", scenario);
    env.insert("VELTRANE_CHILD_LOGDIR", logDir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), QStringList());
    // EXPECT rather than ASSERT, so a timed-out child's output is still collected and shown by
    // later checks.
    EXPECT_TRUE(p.waitForFinished(30000)) << scenario;
    Child c;
    c.exitStatus = p.exitStatus();
    c.exitCode = p.exitCode();
    c.out = p.readAllStandardOutput().toStdString();
    c.err = p.readAllStandardError().toStdString();
    std::ifstream in((logDir.path() + "/veltrane.log.txt").toStdString());
    std::stringstream ss;
    ss << in.rdbuf();
    c.log = ss.str();
    return c;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ErrorBoxAbort, EndsTheProcessWithStatusOneAfterLoggingTheFailure) {
    Child c = run_child("abort");
    EXPECT_EQ(c.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(c.exitCode, 1) << c.out << c.err;
    EXPECT_FALSE(has(c.out, "still running"));
    // The log line must show the failure and its traceback at CRITICAL level, and "Try to
    // continue" must not appear, because Abort ends the process instead of resuming.
    EXPECT_TRUE(has(c.log, "CRITICAL exceptionhandler: Unhandled exception: Traceback")) << c.log;
    EXPECT_TRUE(has(c.log, "veltrane::Error: abort me\n")) << c.log;
    EXPECT_FALSE(has(c.log, "Try to continue"));
}

TEST(Application, FailuresInSlotsAndTimersReachTheHookAndTheLoopGoesOn) {
    Child c = run_child("slots");
    EXPECT_EQ(c.exitStatus, QProcess::NormalExit) << c.err;
    EXPECT_EQ(c.exitCode, 0) << c.err;
    for (const char* line : {"hook: from a timer\n", "hook: from a queued slot\n",
                             "hook: from an invoked method\n", "event loop still running\n"})
        EXPECT_TRUE(has(c.out, line)) << line << "\n" << c.out << c.err;
}

TEST(Application, TerminateOnAWorkerThreadIsLoggedBeforeTheProcessEnds) {
    Child c = run_child("terminate-worker");
    EXPECT_EQ(c.exitStatus, QProcess::CrashExit);
    EXPECT_FALSE(has(c.out, "still running"));
    EXPECT_TRUE(has(c.log, "Unhandled exception: Traceback")) << c.log << c.err;
    EXPECT_TRUE(has(c.log, "veltrane::Error: in a worker thread\n")) << c.log;
    EXPECT_TRUE(has(c.log, "CRITICAL exceptionhandler: Ending the process after an unhandled failure"))
        << c.log;
}

TEST(Application, TerminateOnTheGuiThreadGoesThroughTheHook) {
    Child c = run_child("terminate-gui");
    EXPECT_EQ(c.exitStatus, QProcess::CrashExit);
    EXPECT_TRUE(has(c.out, "hook: thrown through noexcept\n")) << c.out << c.err;
    EXPECT_FALSE(has(c.out, "still running"));
    EXPECT_TRUE(has(c.log, "Ending the process after an unhandled failure")) << c.log;
}

TEST(Application, CtrlCReachesTheHookAsAnInterrupt) {
    Child c = run_child("interrupt");
    EXPECT_EQ(c.exitStatus, QProcess::NormalExit) << c.err;
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(has(c.out, "interrupted\n")) << c.out;
}

TEST(Application, SecondCtrlCEndsAStuckProcess) {
    Child c = run_child("interrupt-stuck");
    EXPECT_EQ(c.exitStatus, QProcess::CrashExit);
    EXPECT_FALSE(has(c.out, "still running"));
}

TEST(ErrorBoxFailure, WithoutAWidgetApplicationItIsLoggedAndSwallowed) {
    Child c = run_child("no-widgets");
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(has(c.out, "returned\n"));
    // The traceback follows directly after the error line, so the box's own failure is logged with
    // its trace.
    EXPECT_TRUE(has(c.log, "ERROR exceptionhandler: Failed to display the error box\nTraceback")) << c.log;
}

TEST(ErrorBoxEarly, CreatesTheApplicationWhenThereIsNoneYet) {
    Child c = run_child("before-application");
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(has(c.out, "completed: no\n")) << c.out << c.err;
    EXPECT_TRUE(has(c.out, "application: yes\n")) << c.out;
    EXPECT_TRUE(has(c.log, "Unhandled exception: Traceback")) << c.log;
    // Choosing Ignore logs "Try to continue", while guarded still reports that the function did
    // not complete.
    EXPECT_TRUE(has(c.log, "INFO exceptionhandler: Try to continue")) << c.log;
}

}  // namespace
}  // namespace veltrane::app
