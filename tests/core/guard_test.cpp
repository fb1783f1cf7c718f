/*
 * Tests the process-wide failure path. guarded and guarded_or run a callable, pass any exception
 * to the handler installed with set_failure_handler, and return false or the given fallback.
 * Collect installs a recording handler and puts the previous one back when it is destroyed, so
 * each test leaves the global handler as it found it. A failure raised on a plain std::thread must
 * reach the handler on the application's thread. With no handler, or with a handler that throws,
 * the tests check the log instead.
 */
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <QtTest/QTest>

#include "core/error.h"
#include "core/guard.h"
#include "testutil.h"

namespace veltrane {
namespace {

// Only std::exception subclasses are caught here; any other thrown type would leave this helper.
std::string what_of(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    }
}

// Collects what reaches the handler while alive; the previous one comes back.
struct Collect {
    Collect() {
        // set_failure_handler returns the handler it replaces, and keeping it lets the destructor
        // restore it.
        previous = set_failure_handler([this](std::exception_ptr e) {
            seen.push_back(what_of(e));
            // Records which thread ran the handler, so the test can check that a queued failure
            // landed on the application's thread.
            on = QThread::currentThread();
        });
    }
    ~Collect() { set_failure_handler(previous); }
    FailureHandler previous;
    std::vector<std::string> seen;
    QThread* on = nullptr;
};

TEST(Guard, FailuresReachTheInstalledHandlerAndTheGuardReturnsFallbacks) {
    Collect collect;
    EXPECT_FALSE(guarded([] { throw Error("from guarded"); }));
    EXPECT_TRUE(guarded([] {}));
    EXPECT_EQ(guarded_or(-1, []() -> int { throw std::runtime_error("from guarded_or"); }), -1);
    EXPECT_EQ(guarded_or(-1, [] { return 7; }), 7);
    EXPECT_EQ(collect.seen, (std::vector<std::string>{"from guarded", "from guarded_or"}));

    // Off the GUI thread the failure is queued to it.
    std::thread([] { handle_exception(std::make_exception_ptr(Error("worker"))); }).join();
    // The queued call runs only when the event loop delivers it; qWaitFor spins the loop for up to
    // 5000 ms until a third message arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return collect.seen.size() == 3; }, 5000));
    EXPECT_EQ(collect.on, qApp->thread());
}

TEST(Guard, WithoutAHandlerTheFailureIsLoggedAndAFailingHandlerIsSwallowed) {
    test::LogCapture capture;
    EXPECT_FALSE(guarded([] { throw std::runtime_error("nobody listens"); }));
    EXPECT_TRUE(capture.contains(
        " CRITICAL exceptionhandler: Unhandled exception: std::runtime_error: nobody listens"));

    FailureHandler previous =
        set_failure_handler([](std::exception_ptr) { throw std::runtime_error("broke"); });
    // The guard catches and logs the handler's own exception instead of letting it escape;
    // previous is restored right after.
    EXPECT_FALSE(guarded([] { throw Error("original"); }));
    set_failure_handler(previous);
    EXPECT_TRUE(capture.contains("Unhandled exception in the exception handler: std::runtime_error: broke"));
}

}  // namespace
}  // namespace veltrane
