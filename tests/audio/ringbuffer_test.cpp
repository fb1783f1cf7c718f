/*
 * Tests RingBuffer and AudioBuffer using frames whose sample values encode their absolute frame
 * index and row. push_frames feeds consecutive blocks from the buffer's current offset, and
 * expect_frames checks any read against those encoded values. Frames that were never pushed, or
 * were dropped, must read as zero. The tests cover the default length, reads across the wrap
 * point, reads returned as views into storage, growth when a longer read or block is needed,
 * timestamps, a change of channel count, range errors, and the order AudioBuffer follows: push,
 * emit, then record the time.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "audio/audiobuffer.h"
#include "audio/ringbuffer.h"
#include "testutil.h"

using veltrane::Array2D;
using veltrane::BlockView;
using veltrane::audio::AudioBuffer;
using veltrane::audio::RingBuffer;

namespace {

// Frames carry their own absolute index (row r holds index + 1000 r), so
// every read can check order and position.
Array2D counting_block(std::int64_t first, std::size_t frames, std::size_t rows = 1) {
    // Each value is the frame index plus one million per row, so row 1 of frame 5 holds 1000005.
    Array2D b(rows, frames);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t i = 0; i < frames; ++i)
            b(r, i) =
                static_cast<double>(first + static_cast<std::int64_t>(i)) + 1e6 * static_cast<double>(r);
    return b;
}

// Continues from rb.offset(), so calling it again appends frames after those already pushed. Each
// block is stamped with the time of its last frame at 48000 frames per second.
void push_frames(RingBuffer& rb, std::int64_t total, std::size_t blockSize = 512, std::size_t rows = 1) {
    std::int64_t pushed = rb.offset();
    while (pushed < total) {
        // The last block is shortened so that exactly `total` frames have been pushed, for example
        // 700 frames as 512 then 188.
        auto n = static_cast<std::size_t>(std::min<std::int64_t>(blockSize, total - pushed));
        rb.push(counting_block(pushed, n, rows).view(), static_cast<double>(pushed + n) / 48000.0);
        pushed += static_cast<std::int64_t>(n);
    }
}

// Expects frames first..first+n-1, where frames never pushed read as zero.
void expect_frames(BlockView v, std::int64_t first, std::int64_t oldestRetained = 0) {
    for (std::size_t r = 0; r < v.rows(); ++r)
        for (std::size_t i = 0; i < v.cols(); ++i) {
            const std::int64_t n = first + static_cast<std::int64_t>(i);
            const double expected =
                n < oldestRetained || n < 0 ? 0.0 : static_cast<double>(n) + 1e6 * static_cast<double>(r);
            ASSERT_EQ(v(r, i), expected) << "row " << r << " frame " << n;
        }
}

}  // namespace

TEST(RingBuffer, StartsEmptyWithZeros) {
    RingBuffer rb;
    // The default length is 10000 frames, stored twice side by side (20000 columns), so that any
    // read of up to that length is one contiguous view.
    EXPECT_EQ(rb.buffer_length(), 10000);
    EXPECT_EQ(rb.offset(), 0);
    EXPECT_EQ(rb.buffer().rows(), 1u);
    EXPECT_EQ(rb.buffer().cols(), 20000u);
    push_frames(rb, 512);
    auto v = rb.data(4096);
    ASSERT_EQ(v.cols(), 4096u);
    expect_frames(v, 512 - 4096);  // 3584 zeros, then the 512 real frames
}

TEST(RingBuffer, WrapReadsAcrossBothCopies) {
    RingBuffer rb;
    push_frames(rb, 10240);
    auto v = rb.data(512);
    // frames 9728..10239 from columns 9728..10239: the first 272 from the
    // first copy, the last 240 from the second.
    EXPECT_EQ(v.data(), rb.buffer().data() + 9728);
    expect_frames(v, 9728);
    // the wrapped frames also sit in the first copy
    EXPECT_EQ(rb.buffer()(0, 0), 10000.0);
    EXPECT_EQ(rb.buffer()(0, 239), 10239.0);
}

TEST(RingBuffer, ReadsAreViewsIntoStorage) {
    RingBuffer rb;
    push_frames(rb, 3000);
    auto a = rb.data(100);
    auto b = rb.data_indexed(rb.offset(), 100);
    // Reading at the current offset through either call gives the same pointer, inside the storage
    // and not into a copy.
    EXPECT_EQ(a.data(), b.data());
    EXPECT_GE(a.data(), rb.buffer().data());
    EXPECT_LT(a.data(), rb.buffer().data() + rb.buffer().cols());
}

struct GrowthCase {
    const char* name;
    std::int64_t pushed;
    std::int64_t startBack;  // data_indexed start = offset - startBack
    std::int64_t length;
    std::int64_t expectedLength;
};

class RingBufferGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(RingBufferGrowth, KeepsRetainedFramesAndLogs) {
    const auto& c = GetParam();
    veltrane::test::LogCapture log;
    RingBuffer rb;
    push_frames(rb, c.pushed);
    // data_indexed(start, n) returns the n frames that end just before `start`.
    const std::int64_t start = rb.offset() - c.startBack;
    auto v = rb.data_indexed(start, c.length);
    EXPECT_EQ(rb.buffer_length(), c.expectedLength);
    // Growth is logged exactly once, with the new length.
    EXPECT_EQ(log.count("Ringbuffer: growing buffer for length " + std::to_string(c.expectedLength)), 1);
    ASSERT_EQ(v.cols(), static_cast<std::size_t>(c.length));
    // Frames older than the 10000 retained before growth read as zeros.
    expect_frames(v, start - c.length, c.pushed - 10000);
}

// The expected lengths are 1.5 times the span reached back from the offset: 12000 gives 18000, and
// 3000 back plus 8000 long is 11000, which gives 16500. beforeWrap grows while the buffer holds
// fewer than 10000 frames.
INSTANTIATE_TEST_SUITE_P(Cases, RingBufferGrowth,
                         ::testing::Values(GrowthCase{"data12000", 15000, 0, 12000, 18000},
                                           GrowthCase{"indexed8000back3000", 15000, 3000, 8000, 16500},
                                           GrowthCase{"beforeWrap", 6000, 0, 12000, 18000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RingBuffer, GrowIfNeededWithinCapacityDoesNothing) {
    veltrane::test::LogCapture log;
    RingBuffer rb;
    push_frames(rb, 700);
    // Asking for exactly the current length neither grows the buffer nor logs anything.
    rb.grow_if_needed(10000);
    EXPECT_EQ(rb.buffer_length(), 10000);
    EXPECT_TRUE(log.lines().empty());
}

TEST(RingBuffer, PushAfterGrowthKeepsInvariant) {
    RingBuffer rb;
    push_frames(rb, 9000);
    rb.grow_if_needed(12000);  // L = 18000
    push_frames(rb, 40000);
    // After growing, all 18000 frames are kept across later wraps, so a full-length read is still
    // correct.
    expect_frames(rb.data(18000), 40000 - 18000);
    // The read ends before frame 30000, so it covers frames 25000..29999.
    expect_frames(rb.data_indexed(30000, 5000), 25000);
}

TEST(RingBuffer, BlockLongerThanCapacityGrows) {
    RingBuffer rb;
    // A single 12000-frame block does not fit in 10000, so push grows the buffer to 1.5 × 12000
    // before storing it.
    rb.push(counting_block(0, 12000).view(), 1.0);
    EXPECT_EQ(rb.buffer_length(), 18000);
    expect_frames(rb.data(12000), 0);
}

TEST(RingBuffer, DataIndexedAtOffsetEqualsData) {
    RingBuffer rb;
    // Blocks of 333 frames never line up with the buffer length, so wraps fall in the middle of
    // blocks.
    push_frames(rb, 23456, 333);
    for (std::int64_t n : {1, 512, 4096, 10000}) {
        Array2D a(rb.data(n));
        Array2D b(rb.data_indexed(rb.offset(), n));
        EXPECT_EQ(a, b) << n;
    }
    expect_frames(rb.data_indexed(20000, 4096), 20000 - 4096);
}

TEST(RingBuffer, DataTime) {
    RingBuffer rb;
    rb.push(counting_block(0, 512).view(), 12.5);
    // The time of the newest frame is the block's stamp. 48000 frames earlier is one second
    // earlier, so the rate is taken to be 48000 per second.
    EXPECT_DOUBLE_EQ(rb.data_time(rb.offset()), 12.5);
    EXPECT_DOUBLE_EQ(rb.data_time(rb.offset() - 48000), 11.5);
    EXPECT_DOUBLE_EQ(rb.offset_time(), 12.5);
}

TEST(RingBuffer, ChannelCountChangeDropsHistory) {
    RingBuffer rb;
    push_frames(rb, 5000);
    const auto offsetBefore = rb.offset();
    // The same offset continues, but with two rows instead of one.
    rb.push(counting_block(offsetBefore, 512, 2).view(), 3.0);
    EXPECT_EQ(rb.offset(), offsetBefore + 512);
    // The history is dropped while the length stays the default.
    EXPECT_EQ(rb.buffer_length(), 10000);
    auto v = rb.data(2048);
    ASSERT_EQ(v.rows(), 2u);
    // only the new block survives; everything older reads as zeros
    expect_frames(v, rb.offset() - 2048, offsetBefore);
}

TEST(RingBuffer, RangeChecksReportCallerErrors) {
    RingBuffer rb;
    push_frames(rb, 1000);
    try {
        rb.data_indexed(rb.offset() + 5, -30);  // a negative length: first column past the stop
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The message carries the two numbers that the range check compares, pinned here exactly.
        EXPECT_EQ(std::string(e.what()), "Start index is wrong 11035 10000");
    }
}

TEST(AudioBuffer, PushesThenEmitsThenRecordsTime) {
    AudioBuffer ab;
    std::vector<std::string> seen;
    QObject::connect(&ab, &AudioBuffer::new_data_available, [&](const Array2D& block) {
        // The history already holds the block, lastDataTime is still the previous one.
        EXPECT_EQ(ab.ringbuffer.offset(), 512);
        EXPECT_EQ(ab.ringbuffer.offset_time(), 2.0);
        EXPECT_EQ(ab.lastDataTime, 0.0);
        EXPECT_EQ(block(0, 7), 7.0);
        seen.push_back("emit");
    });
    // The block covers frames 0..511 and is stamped at 2.0 s.
    ab.handle_new_data(counting_block(0, 512), 2.0, false);
    EXPECT_EQ(seen.size(), 1u);
    // The time is recorded only after new_data_available has been emitted, which is why the slot
    // still saw 0.0.
    EXPECT_EQ(ab.lastDataTime, 2.0);
    expect_frames(ab.data(512), 0);
}
