/*
 * Tests StreamControl, which runs jobs on a worker thread. run() waits up to a budget and reports
 * whether the job finished, rethrowing its exception. submit() returns a ticket whose outcome is
 * polled later. A job past its deadline is marked Overran and counted in a process-wide stuck()
 * total until it returns. Later jobs go to a fresh worker, and destroying the control does not
 * wait for running jobs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "audio/streamcontrol.h"

using veltrane::audio::StreamControl;

TEST(StreamControl, ReturnsResultsRethrowsFailuresAndGivesUpOnAHungCall) {
    // run() waits at most 200 ms for each job.
    StreamControl control(std::chrono::milliseconds(200));
    std::thread::id worker;
    // run() returns true once the job has finished, and the job ran on another thread.
    EXPECT_TRUE(control.run([&] { worker = std::this_thread::get_id(); }));
    EXPECT_NE(worker, std::this_thread::get_id());
    // An exception thrown by the job is rethrown in the caller.
    EXPECT_THROW(control.run([] { throw std::runtime_error("driver error"); }), std::runtime_error);
    EXPECT_FALSE(control.anyOverran());

    // A call that never returns (until released) is given up on; the next
    // one runs on a fresh worker instead of queueing behind it.
    std::atomic<bool> release{false};
    std::atomic<bool> hungFinished{false};
    // This job spins past the 200 ms budget, so run() gives up and returns false while the job
    // keeps running.
    EXPECT_FALSE(control.run([&] {
        while (!release)
            std::this_thread::yield();
        hungFinished = true;
    }));
    EXPECT_TRUE(control.anyOverran());
    std::thread::id fresh;
    EXPECT_TRUE(control.run([&] { fresh = std::this_thread::get_id(); }));
    // The hung worker is abandoned, and a new thread takes the next job.
    EXPECT_NE(fresh, worker);
    EXPECT_FALSE(hungFinished);
    release = true;
    // Waits for the hung job to end before its captured locals go out of scope.
    while (!hungFinished)
        std::this_thread::yield();
}

// The GUI thread waits only a budget; how a job went is learnt later, and a
// job stuck past its deadline neither blocks those queued behind it nor is
// counted done when it returns at last.
TEST(StreamControl, SubmittedJobsReportLaterAndAStuckOneLetsTheQueueGoOn) {
    using Outcome = StreamControl::Outcome;
    using namespace std::chrono_literals;
    StreamControl control(200ms);
    // With a 1000 ms wait, the ticket is already settled when submit returns.
    EXPECT_EQ(control.submit([] {}, 1000ms)->outcome(), Outcome::Done);
    const auto failed = control.submit([] { throw std::runtime_error("driver error"); }, 1000ms);
    ASSERT_EQ(failed->outcome(), Outcome::Failed);
    EXPECT_THROW(std::rethrow_exception(failed->error()), std::runtime_error);

    // stuck() is shared by every StreamControl in the process, so it is compared with its value
    // before this test.
    const int stuckBefore = StreamControl::stuck();
    std::atomic<bool> release{false};
    const auto hung = control.submit(
        [&] {
            while (!release)
                std::this_thread::yield();
        },
        20ms);
    std::atomic<bool> ran{false};
    // Queued behind the hung job, and it runs only once that job has been given up on.
    const auto queued = control.submit([&] { ran = true; });
    EXPECT_EQ(control.check(hung), Outcome::Pending);
    EXPECT_EQ(control.check(queued), Outcome::Pending);
    EXPECT_FALSE(control.idle());
    // The wait is longer than both the 20 ms deadline and the 200 ms budget.
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(control.check(hung), Outcome::Overran);
    EXPECT_EQ(StreamControl::stuck(), stuckBefore + 1);
    EXPECT_TRUE(control.anyOverran());
    // Polls for up to about one second while the queued job runs on a fresh worker.
    for (int i = 0; i < 100 && control.check(queued) == Outcome::Pending; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(control.check(queued), Outcome::Done);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(control.idle());

    release = true;
    // The stuck count drops back once the abandoned job finally returns.
    for (int i = 0; i < 100 && StreamControl::stuck() != stuckBefore; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(StreamControl::stuck(), stuckBefore);
    // A late return does not turn Overran into Done.
    EXPECT_EQ(hung->outcome(), Outcome::Overran);
}

TEST(StreamControl, GoingAwayDoesNotWaitForItsJobs) {
    using namespace std::chrono_literals;
    std::atomic<bool> release{false};
    StreamControl::TicketPtr ticket;
    const auto before = std::chrono::steady_clock::now();
    {
        StreamControl control(3000ms);
        ticket = control.submit([&] {
            while (!release)
                std::this_thread::yield();
        });
        control.submit([] {});
    }
    // The destructor returned well within the 3000 ms budget, although the first job was still
    // spinning.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);
    release = true;
    for (int i = 0; i < 100 && ticket->outcome() == StreamControl::Outcome::Pending; ++i)
        std::this_thread::sleep_for(10ms);
    // The abandoned job still runs to the end, and its ticket records Done.
    EXPECT_EQ(ticket->outcome(), StreamControl::Outcome::Done);
}
