/*
 * Tests the expected RetryBackoff sequence. Each unchanged call doubles the wait up to the
 * longest, a change goes back to the first wait, and reset() does the same.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/retrybackoff.h"

using veltrane::audio::RetryBackoff;
using namespace std::chrono_literals;

TEST(RetryBackoff, DoublesWhileNothingChangesUpToTheLongestAndStartsAgainOnAChange) {
    RetryBackoff backoff(3s, 30s);
    EXPECT_EQ(backoff.current(), 3s);
    std::vector<std::chrono::milliseconds> waits;
    for (bool changed : {false, false, false, false, false, true, false})
        waits.push_back(backoff.next(changed));
    // Starting from 3 s, each unchanged call doubles: 6, 12, 24, then 48 is capped at 30 and stays
    // there. The change returns the first wait, 3 s, and the next doubling starts from it.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{6s, 12s, 24s, 30s, 30s, 3s, 6s}));
    backoff.next(false);
    EXPECT_EQ(backoff.reset(), 3s);
    // A first wait above the longest stays as it is.
    backoff.set_first(10min);
    EXPECT_EQ(backoff.next(false), 10min);
}
