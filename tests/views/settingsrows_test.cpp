/*
 * Checks the settings row helpers: the FFT size and response time choice lists, the seconds of two
 * response time slots, and the log line written when the FFT size changes.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "testutil.h"
#include "views/common/settingsrows.h"

namespace vv = veltrane::views;

namespace {

TEST(SettingsRowChoices, SizesTimesAndTheLogLine) {
    const QStringList sizes = vv::fft_size_choices();
    ASSERT_EQ(sizes.size(), 10);
    EXPECT_EQ(sizes.front(), "32 points");
    // The sizes double from 32 points, so slot k holds 32·2^k: slot 8 is 8192 and slot 9, the
    // last, is 16384.
    EXPECT_EQ(sizes[8], "8192 points");
    EXPECT_EQ(sizes.back(), "16384 points");
    EXPECT_EQ(vv::response_time_choices().size(), 5);
    EXPECT_EQ(vv::response_time_seconds(3), 1.0);
    EXPECT_EQ(vv::response_time_seconds(4), 5.0);

    // The capture is created before the call so that the line it writes is counted.
    veltrane::test::LogCapture log;
    vv::log_fft_size_changed(*veltrane::logging::get("test.rows"), 8);
    EXPECT_EQ(log.count("fft_size_changed slot 8 8192 18750.000000"), 1);
}

}  // namespace
