#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "audio/streamcontrol.h"

using veltrane::audio::StreamControl;

TEST(StreamControl, ReturnsResultsRethrowsFailuresAndGivesUpOnAHungCall) {
    StreamControl control(std::chrono::milliseconds(200));
    std::thread::id worker;
    EXPECT_TRUE(control.run([&] { worker = std::this_thread::get_id(); }));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_THROW(control.run([] { throw std::runtime_error("driver error"); }), std::runtime_error);
    EXPECT_FALSE(control.anyOverran());

    // A call that never returns (until released) is given up on; the next
    // one runs on a fresh worker instead of queueing behind it.
    std::atomic<bool> release{false};
    std::atomic<bool> hungFinished{false};
    EXPECT_FALSE(control.run([&] {
        while (!release)
            std::this_thread::yield();
        hungFinished = true;
    }));
    EXPECT_TRUE(control.anyOverran());
    std::thread::id fresh;
    EXPECT_TRUE(control.run([&] { fresh = std::this_thread::get_id(); }));
    EXPECT_NE(fresh, worker);
    EXPECT_FALSE(hungFinished);
    release = true;
    while (!hungFinished)
        std::this_thread::yield();
}
