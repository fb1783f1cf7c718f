/*
 * Checks the crash handling path: failure_info splits a std::exception_ptr into kind, value and
 * trace, and fileexcepthook turns those parts into an HTML notice while logging the failure.
 * errorBox shows that notice, and GuardedExceptionHandler allows only one notice at a time and
 * sends KeyboardInterrupt elsewhere. handle_exception passes each failure to the one process-wide
 * hook, which set_excepthook or ScopedExceptHook installs and which always runs on the GUI thread.
 * InterruptHandler turns SIGINT and SIGTERM into a KeyboardInterrupt on that same path, and only
 * one InterruptHandler may exist at a time.
 */
#include <csignal>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QThread>
#include <QtTest/QTest>

#include "app/exceptionhandler.h"
#include "app/interrupt.h"
#include "common/testutil.h"
#include "core/error.h"
#include "errorboxdriver.h"
#include "logging/logsetup.h"
#include "version.h"

namespace veltrane::app {
namespace {

// The process-wide handler for one test; the default comes back afterwards.
struct ScopedHook {
    explicit ScopedHook(ExceptHook hook) { set_excepthook(std::move(hook)); }
    // Resetting to an empty hook brings back the default notice, as DefaultHookShowsTheNotice
    // relies on; any hook installed before this one is not restored, so nesting two ScopedHooks
    // loses the outer one.
    ~ScopedHook() { set_excepthook({}); }
};

// Only the message is kept, e.g. "direct" for Error("direct"), so hooks can compare failures
// without their kind.
std::string what_of(const std::exception_ptr& e) {
    return failure_info(e).value;
}

// The part of the notice after the "Error details" heading.
QString details_of(const QString& notice) {
    const QString heading = "<h3>Error details</h3>";
    // When the heading is missing, indexOf gives -1 and the result is empty; otherwise mid skips
    // the whole heading, so the text starts at the stamp.
    int at = notice.indexOf(heading);
    return at < 0 ? QString() : notice.mid(at + heading.size());
}

TEST(FailureNotice, TraceKeepsItsLinesAndIndentation) {
    test::LogCapture capture;
    const std::string trace =
        "Traceback (most recent call last):\n  veltrane: main+0x93\n    indented twice\n";
    // Expected details are a timestamp with the version, then each trace line with spaces turned
    // into &nbsp; and newlines into <br>, then "kind: value"; the log gets the raw trace and
    // "kind: value" exactly once, at CRITICAL.
    QString notice = fileexcepthook("veltrane::Error", "Cannot open device", trace);

    QString details = details_of(notice);
    // Anchored at the start of the details; kVersion is escaped because its characters, such as
    // dots, would otherwise act as regex syntax.
    QRegularExpression stamp(R"(^\d{4}-\d{2}-\d{2}, \d{2}:\d{2}:\d{2} \(Veltrane )" +
                             QRegularExpression::escape(kVersion) + R"(\)<br>)");
    auto m = stamp.match(details);
    ASSERT_TRUE(m.hasMatch()) << details.toStdString();
    EXPECT_EQ(details.mid(m.capturedLength()).toStdString(),
              "Traceback&nbsp;(most&nbsp;recent&nbsp;call&nbsp;last):<br>"
              "&nbsp;&nbsp;veltrane:&nbsp;main+0x93<br>"
              "&nbsp;&nbsp;&nbsp;&nbsp;indented&nbsp;twice<br>"
              "veltrane::Error:&nbsp;Cannot&nbsp;open&nbsp;device");
    EXPECT_EQ(capture.count("Unhandled exception: " + trace + "veltrane::Error: Cannot open device"), 1);
    EXPECT_TRUE(capture.contains(" CRITICAL exceptionhandler: Unhandled exception: Traceback"));
}

TEST(FailureNotice, MarkupInTheFailureIsShownNotInterpreted) {
    // The value holds <, >, &, a double quote and a CRLF; each must come out as an entity, and
    // "\r\n" must become a single <br>.
    QString notice = fileexcepthook("std::runtime_error", "<b>USB & Co</b> <a href=\"x\">\r\nline two", "");
    // section("<br>", 1) drops the stamp line and keeps everything after it, including the <br>
    // produced by the CRLF.
    EXPECT_EQ(details_of(notice).section("<br>", 1).toStdString(),
              "std::runtime_error:&nbsp;&lt;b&gt;USB&nbsp;&amp;&nbsp;Co&lt;/"
              "b&gt;&nbsp;&lt;a&nbsp;href=&quot;x&quot;&gt;"
              "<br>line&nbsp;two");
    EXPECT_FALSE(notice.contains("<b>"));
    EXPECT_FALSE(notice.contains("\r"));
}

TEST(FailureNotice, SectionsComeInOrder) {
    QString notice = fileexcepthook("k", "v", "");
    const QString parts[] = {
        "<h1>Oops! Something went wrong!</h1>",
        "<p>Sorry, there was an error we could not handle.</p>",
        "<p>You can choose to abort, or to ignore the error and try to continue (this is not guaranteed to "
        "work).</p>",
        "<h2>Please help us fix it!</h2>",
        "<a href=\"mailto:",
        "<i>veltrane.log.txt</i> from the following folder:</p>",
        "<p><a href=\"file:///",
        "<h3>Error details</h3>",
    };
    // Starting at -1 makes the first search begin at 0, and each later part is searched only after
    // the previous match.
    int at = -1;
    for (const QString& part : parts) {
        int next = notice.indexOf(part, at + 1);
        EXPECT_GT(next, at) << part.toStdString() << "\n" << notice.toStdString();
        // A missing part returns -1 and fails the check; max keeps the position from falling back,
        // so the parts after it are still checked in order.
        at = std::max(at, next);
    }
}

class NoticeSettingsTest : public test::SettingsFixture {};

TEST_F(NoticeSettingsTest, ContactAndTrackerComeFromSettingsWithDefaults) {
    QString notice = fileexcepthook("k", "v", "");
    EXPECT_TRUE(notice.contains(QString("<a href=\"mailto:") + kDefaultContactEmail +
                                "?subject=Veltrane%20crash%20report\">" + kDefaultContactEmail + "</a>"))
        << notice.toStdString();
    EXPECT_TRUE(
        notice.contains(QString("<a href=\"") + kDefaultIssueTrackerUrl + "\">" + kDefaultIssueTrackerUrl))
        << notice.toStdString();

    {
        QSettings s("Veltrane", "Veltrane");
        s.setValue(kContactEmailKey, "crash@example.org");
        // The & and <> in this URL must be escaped in both the href and the link text.
        s.setValue(kIssueTrackerUrlKey, "https://example.org/bugs?a=1&b=<2>");
    }
    notice = fileexcepthook("k", "v", "");
    EXPECT_TRUE(notice.contains(
        "href=\"mailto:crash@example.org?subject=Veltrane%20crash%20report\">crash@example.org</a>"))
        << notice.toStdString();
    EXPECT_TRUE(
        notice.contains("<a "
                        "href=\"https://example.org/bugs?a=1&amp;b=&lt;2&gt;\">https://example.org/"
                        "bugs?a=1&amp;b=&lt;2&gt;</a>"))
        << notice.toStdString();

    // A broken value reads as the default.
    {
        QSettings s("Veltrane", "Veltrane");
        // A list instead of a string, and a whitespace-only URL, must both fall back to the
        // defaults.
        s.setValue(kContactEmailKey, QStringList{"a", "b"});
        s.setValue(kIssueTrackerUrlKey, "   ");
    }
    notice = fileexcepthook("k", "v", "");
    EXPECT_TRUE(notice.contains(QString(">") + kDefaultContactEmail + "</a>"));
    EXPECT_TRUE(notice.contains(QString(">") + kDefaultIssueTrackerUrl + "</a>"));
}

TEST(FailureNotice, LinksTheLogFolder) {
    QString notice = fileexcepthook("k", "v", "");
    QString dir = logging::log_directory();
    ASSERT_TRUE(dir.startsWith('/'));
    EXPECT_TRUE(notice.contains("<p><a href=\"file://" + dir + "\">" + dir + "</a></p>"))
        << notice.toStdString();
}

TEST(FailureInfo, PartsOfEachKindOfFailure) {
    FailureInfo e = failure_info(std::make_exception_ptr(Error("with trace")));
    EXPECT_EQ(e.kind, "veltrane::Error");
    EXPECT_EQ(e.value, "with trace");
    // rfind(..., 0) == 0 tests for a prefix: Error carries a trace that starts with the Traceback
    // header.
    EXPECT_EQ(e.trace.rfind("Traceback (most recent call last):\n", 0), 0u);

    FailureInfo s = failure_info(std::make_exception_ptr(std::logic_error("plain")));
    EXPECT_EQ(s.kind, "std::logic_error");
    EXPECT_EQ(s.value, "plain");
    // A standard exception has no trace, so the notice shows only its kind and value.
    EXPECT_TRUE(s.trace.empty());

    // Something thrown that is not an exception, such as the int 42, still gets a kind.
    FailureInfo u = failure_info(std::make_exception_ptr(42));
    EXPECT_EQ(u.kind, "unknown exception");

    FailureInfo i = failure_info(std::make_exception_ptr(KeyboardInterrupt(SIGINT)));
    EXPECT_EQ(i.kind, "veltrane::app::KeyboardInterrupt");
    EXPECT_EQ(i.value, "Interrupted (SIGINT)");
}

TEST(ErrorBox, IgnoreOrEscapeLogsTryToContinueAndReturns) {
    // Each answer, including the empty one, must close the box, log "Try to continue" once at INFO
    // and let errorBox return normally.
    for (QString answer : {QString("ignoreButton"), QString()}) {
        test::LogCapture capture;
        auto seen = test::answer_error_box(answer);
        errorBox("<h1>Oops! Something went wrong!</h1>");
        ASSERT_TRUE(seen->answered);
        EXPECT_EQ(seen->title, "Veltrane error occured");
        EXPECT_EQ(seen->text, "<h1>Oops! Something went wrong!</h1>");
        EXPECT_EQ(seen->format, Qt::RichText);
        EXPECT_TRUE(seen->hasAbort);
        EXPECT_EQ(seen->rejectButtonText, "Ignore and try to continue");
        EXPECT_EQ(capture.count("Try to continue"), 1);
        EXPECT_TRUE(capture.contains(" INFO exceptionhandler: Try to continue"));
    }
}

TEST(GuardedExceptionHandler, SecondFailureWhileTheNoticeIsOpenIsOnlyLogged) {
    test::LogCapture capture;
    GuardedExceptionHandler guard;
    bool openDuringBox = false;
    // This callback runs while the first box is still open; the nested failure it raises must be
    // logged only, which keeps boxesOpen at 1 and "Try to continue" at one entry.
    auto seen = test::answer_error_box("ignoreButton", [&] {
        openDuringBox = guard.errorDialogOpened();
        guard(std::make_exception_ptr(Error("second, while open")));
    });
    guard(std::make_exception_ptr(Error("first")));
    ASSERT_TRUE(seen->answered);
    EXPECT_TRUE(openDuringBox);
    EXPECT_EQ(seen->boxesOpen, 1);
    EXPECT_FALSE(guard.errorDialogOpened());
    EXPECT_TRUE(capture.contains("Unhandled exception: Traceback"));
    EXPECT_TRUE(capture.contains("veltrane::Error: second, while open"));
    EXPECT_EQ(capture.count("Try to continue"), 1);

    // Closed again: the next failure gets its own notice.
    auto again = test::answer_error_box("ignoreButton");
    guard(std::make_exception_ptr(Error("third")));
    EXPECT_TRUE(again->answered);
    EXPECT_TRUE(again->text.contains("third"));
    EXPECT_EQ(capture.count("Try to continue"), 2);
}

TEST(GuardedExceptionHandler, InterruptGoesToItsHandlerWithoutANotice) {
    test::LogCapture capture;
    int interrupts = 0;
    int boxes = 0;
    // The first callback receives interrupts and the second replaces the notice box, so each path
    // can be counted.
    GuardedExceptionHandler guard([&] { ++interrupts; }, [&](const QString&) { ++boxes; });
    guard(std::make_exception_ptr(KeyboardInterrupt(SIGINT)));
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(capture.contains("Unhandled exception"));
    guard(std::make_exception_ptr(std::runtime_error("ordinary")));
    EXPECT_EQ(boxes, 1);
}

TEST(ProcessWideHandler, FailuresReachTheInstalledHook) {
    std::vector<std::string> seen;
    ScopedHook hook([&](std::exception_ptr e) { seen.push_back(what_of(e)); });

    handle_exception(std::make_exception_ptr(Error("direct")));
    // guarded passes the thrown failure to the hook and returns false, or returns true when
    // nothing is thrown.
    EXPECT_TRUE(guarded([] { throw std::runtime_error("from guarded"); }) == false);
    EXPECT_TRUE(guarded([] {}));
    // guarded_or returns the fallback (-1) after a throw and the callable's result (7) otherwise.
    EXPECT_EQ(guarded_or(-1, []() -> int { throw Error("from guarded_or"); }), -1);
    EXPECT_EQ(guarded_or(-1, [] { return 7; }), 7);
    // Every failure reaches the hook once, in the order it was raised.
    EXPECT_EQ(seen, (std::vector<std::string>{"direct", "from guarded", "from guarded_or"}));
}

TEST(ProcessWideHandler, ScopedHookPutsThePreviousBackAlsoWhenUnwinding) {
    std::string seen;
    ScopedHook outer([&](std::exception_ptr e) { seen = "outer " + what_of(e); });
    struct Window {
        // This member is fully built before the constructor body throws, so unwinding destroys it
        // and restores the outer hook before guarded hands over the failure.
        ScopedExceptHook hook{[](std::exception_ptr) { ADD_FAILURE() << "handler of a dead window"; }};
        Window() { throw Error("construction failed"); }
    };
    EXPECT_FALSE(guarded([] { Window w; }));
    EXPECT_EQ(seen, "outer construction failed");
    {
        ScopedExceptHook inner([&](std::exception_ptr e) { seen = "inner " + what_of(e); });
        handle_exception(std::make_exception_ptr(Error("x")));
        EXPECT_EQ(seen, "inner x");
    }
    // Leaving the inner scope put the outer hook back, so "y" goes to the outer hook.
    handle_exception(std::make_exception_ptr(Error("y")));
    EXPECT_EQ(seen, "outer y");
}

TEST(ProcessWideHandler, FailureOnAnotherThreadIsHandledOnTheGuiThread) {
    QThread* handledOn = nullptr;
    ScopedHook hook([&](std::exception_ptr) { handledOn = QThread::currentThread(); });
    // The worker is joined first, but the hook has not run yet; qWaitFor spins the event loop
    // until the failure delivered to the GUI thread is handled.
    std::thread([] { handle_exception(std::make_exception_ptr(Error("worker"))); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handledOn != nullptr; }, 5000));
    EXPECT_EQ(handledOn, qApp->thread());
}

TEST(ProcessWideHandler, AFailingHookIsLoggedAndSwallowed) {
    test::LogCapture capture;
    ScopedHook hook([](std::exception_ptr) { throw std::runtime_error("hook broke"); });
    // The exception thrown by the hook must not escape handle_exception; it is logged together
    // with its kind instead.
    EXPECT_NO_THROW(handle_exception(std::make_exception_ptr(Error("original"))));
    EXPECT_TRUE(
        capture.contains("CRITICAL exceptionhandler: Unhandled exception in the exception handler: "
                         "std::runtime_error: hook broke"));
}

TEST(ProcessWideHandler, DefaultHookShowsTheNotice) {
    test::LogCapture capture;
    // An empty hook selects the default, which shows the notice through the error box.
    set_excepthook({});
    auto seen = test::answer_error_box("ignoreButton");
    handle_exception(std::make_exception_ptr(Error("to the default")));
    ASSERT_TRUE(seen->answered);
    EXPECT_TRUE(seen->text.contains("to&nbsp;the&nbsp;default"));
    EXPECT_EQ(capture.count("Try to continue"), 1);
}

TEST(Interrupt, SignalsBecomeAnInterruptOnTheGuiThread) {
    for (int sig : {SIGINT, SIGTERM}) {
        int received = 0;
        QThread* on = nullptr;
        ScopedHook hook([&](std::exception_ptr e) {
            try {
                // Rethrowing picks out KeyboardInterrupt; any other failure is ignored here.
                std::rethrow_exception(e);
            } catch (const KeyboardInterrupt& k) {
                received = k.signal();
                on = QThread::currentThread();
            } catch (...) {
            }
        });
        // It lives only for this iteration, so it is destroyed before the next one is made, which
        // the one-at-a-time rule requires.
        InterruptHandler handler;
        // The signal goes to the process; the handler must turn it into a KeyboardInterrupt
        // carrying this signal, on the GUI thread.
        std::raise(sig);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received != 0; }, 5000));
        EXPECT_EQ(received, sig);
        EXPECT_EQ(on, qApp->thread());
        EXPECT_TRUE(is_interrupt(std::make_exception_ptr(KeyboardInterrupt(sig))));
    }
    EXPECT_FALSE(is_interrupt(std::make_exception_ptr(Error("x"))));
    // A null exception_ptr counts as no interrupt.
    EXPECT_FALSE(is_interrupt(nullptr));
}

TEST(Interrupt, OnlyOneHandlerAtATime) {
    InterruptHandler first;
    // A second handler cannot be created while the first one exists.
    EXPECT_THROW(InterruptHandler second, Error);
}

}  // namespace
}  // namespace veltrane::app
