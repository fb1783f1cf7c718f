/*
 * Tests how fetchAudioData turns raw captured frames into the blocks emitted by
 * new_data_available, with no sound device involved. DetachedCapture runs a Detached backend whose
 * capture ring is filled by hand, and whose stream clock is a plain field that each test sets.
 * Every fetchAudioData call drains whole 512-frame blocks, picks the chosen channels, stamps each
 * block with a time and an overflow flag, and keeps xrun and lag bookkeeping. The tests cover
 * block counts, frame order across the ring wrap, channel choice, start-time correction, overflow
 * counting, resume and lag warnings.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "audio/audiobackend.h"
#include "testutil.h"

using veltrane::Array2D;
using veltrane::audio::AudioBackend;
using veltrane::audio::CaptureRingBuffer;
using veltrane::audio::RecordingAction;

namespace {

// A backend without devices whose capture ring is filled by hand, as the
// capture callback would fill it.
struct DetachedCapture {
    // The ring holds kCaptureRingFrames frames of `channels` interleaved samples, the same shape
    // the capture callback would write.
    explicit DetachedCapture(int channels)
        : backend(AudioBackend::Mode::Detached),
          action(std::make_shared<RecordingAction>(
              std::make_shared<CaptureRingBuffer>(AudioBackend::kCaptureRingFrames, channels))),
          nch(channels) {
        backend.attach_capture(action, channels);
        // The stream clock reads the `clock` field at every call, so a test moves time by
        // assigning to it between ticks.
        backend.set_stream_time_source([this] { return clock; });
        QObject::connect(&backend, &AudioBackend::new_data_available,
                         [this](const Array2D& b, double t, bool o) {
                             blocks.push_back({b, t, o});
                         });
    }

    // Sample value encodes frame and channel: frame + channel / 100.
    void write(std::size_t frames) {
        // Interleaved layout: frame i, channel c sits at i × nch + c. The value for frame 10,
        // channel 1 is 10.01.
        std::vector<float> data(frames * static_cast<std::size_t>(nch));
        for (std::size_t i = 0; i < frames; ++i)
            for (int c = 0; c < nch; ++c)
                data[i * static_cast<std::size_t>(nch) + static_cast<std::size_t>(c)] =
                    static_cast<float>(written + i) + static_cast<float>(c) / 100.0f;
        // The whole write must fit: the ring accepts only the frames it has room for and never
        // overwrites.
        ASSERT_EQ(action->ring->write(data.data(), frames), frames);
        // `written` is the absolute number of the next frame, so values keep counting up across
        // writes.
        written += frames;
    }

    struct Delivered {
        Array2D block;
        double time;
        bool overflow;
    };
    AudioBackend backend;
    std::shared_ptr<RecordingAction> action;
    int nch;
    std::size_t written = 0;
    double clock = 0.0;
    std::vector<Delivered> blocks;
};

}  // namespace

TEST(BlockAssembly, DeliversOnlyCompleteBlocks) {
    struct Case {
        std::size_t frames;
        std::size_t blocks;
        std::size_t left;
    };
    // Blocks are 512 frames: 1023 gives one block with 511 left over, and 5000 gives 9 blocks
    // (4608 frames) with 392 left over.
    for (Case c : {Case{511, 0, 511}, Case{1023, 1, 511}, Case{1024, 2, 0}, Case{5000, 9, 392}}) {
        DetachedCapture cap(1);
        cap.write(c.frames);
        cap.backend.fetchAudioData();
        EXPECT_EQ(cap.blocks.size(), c.blocks) << c.frames;
        EXPECT_EQ(cap.action->ring->readAvailable(), c.left) << c.frames;
        // chunk_number counts the blocks delivered so far.
        EXPECT_EQ(cap.backend.chunk_number, c.blocks);
    }
}

TEST(BlockAssembly, BlocksAcrossTheRingWrapKeepFrameOrder) {
    DetachedCapture cap(3);
    // Walk the ring round more than once in uneven writes.
    std::size_t delivered = 0;
    for (int tick = 0; tick < 700; ++tick) {
        // Writes of 300 to 544 frames (steps of 61) never line up with the 512-frame blocks, so
        // blocks are assembled from pieces on both sides of the wrap.
        cap.write(300 + static_cast<std::size_t>(tick % 5) * 61);
        cap.backend.fetchAudioData();
        for (; delivered < cap.blocks.size(); ++delivered) {
            const Array2D& b = cap.blocks[delivered].block;
            // The default single-input mode gives one row, taken from channel 0.
            ASSERT_EQ(b.rows(), 1u);
            ASSERT_EQ(b.cols(), 512u);
            for (std::size_t i = 0; i < 512; ++i)
                ASSERT_EQ(b(0, i), static_cast<float>(delivered * 512 + i)) << delivered;
        }
    }
    EXPECT_GT(cap.written, 2 * AudioBackend::kCaptureRingFrames);
}

TEST(BlockAssembly, TwoChannelModePicksChosenChannels) {
    DetachedCapture cap(4);
    // In duo mode row 0 comes from the first chosen channel and row 1 from the second, here
    // channel 1 and channel 0.
    cap.backend.set_duo_input();
    cap.backend.select_first_channel(1);
    cap.backend.select_second_channel(0);
    cap.write(512);
    cap.backend.fetchAudioData();
    ASSERT_EQ(cap.blocks.size(), 1u);
    const Array2D& b = cap.blocks[0].block;
    ASSERT_EQ(b.rows(), 2u);
    // Frame 10 of channel 1 is 10.01 and of channel 0 is 10.0.
    EXPECT_FLOAT_EQ(b(0, 10), 10.01f);
    EXPECT_FLOAT_EQ(b(1, 10), 10.0f);
    cap.backend.set_single_input();
    cap.write(512);
    cap.backend.fetchAudioData();
    EXPECT_EQ(cap.blocks[1].block.rows(), 1u);
    // Back in single mode the first chosen channel (1) is kept: frame 512 reads 512.01.
    EXPECT_FLOAT_EQ(cap.blocks[1].block(0, 0), 512.01f);
}

TEST(BlockAssembly, StartTimeIsPulledBackOnlyDuringTheFirst100000Frames) {
    DetachedCapture cap(1);
    cap.clock = 10.0;
    cap.backend.restart();
    // One block lasts 512 / 48000 ≈ 0.010667 s.
    const double blockSeconds = 512.0 / 48000.0;

    // The first block anchors the newest captured frame to the clock.
    cap.write(1024);
    cap.backend.fetchAudioData();
    ASSERT_EQ(cap.blocks.size(), 2u);
    // With 1024 frames read at clock 10, the newest block is stamped 10 and the one before it 10 −
    // blockSeconds.
    EXPECT_DOUBLE_EQ(cap.blocks[0].time, 10.0 - blockSeconds);
    EXPECT_DOUBLE_EQ(cap.blocks[1].time, 10.0);

    // The stream clock stands still: the next block reads ahead of it. It
    // keeps its own read time; only later blocks see the correction.
    cap.write(512);
    cap.backend.fetchAudioData();
    EXPECT_DOUBLE_EQ(cap.blocks[2].time, 10.0 + blockSeconds);
    // After three blocks (1536 frames) with the clock still at 10, the start time is pulled back
    // so that 1536 frames end at 10: 10 − 3 × blockSeconds.
    EXPECT_DOUBLE_EQ(cap.backend.stream_start_time, 10.0 - 3 * blockSeconds);

    // Past 100000 frames the time may run ahead of the clock.
    cap.clock = 1000.0;  // far ahead: no correction needed meanwhile
    // 200 more blocks bring the read index to 1536 + 102400 = 103936 frames, past the 100000-frame
    // window.
    cap.write(512 * 200);
    cap.backend.fetchAudioData();
    const double startBefore = cap.backend.stream_start_time;
    cap.clock = 0.0;
    cap.write(512);
    cap.backend.fetchAudioData();
    EXPECT_GE(cap.backend.stream_read_index, 100000);
    // Outside the window a clock behind the read time no longer moves the start time back.
    EXPECT_DOUBLE_EQ(cap.backend.stream_start_time, startBefore);
    EXPECT_GT(cap.blocks.back().time, cap.clock);
}

TEST(BlockAssembly, CaptureThatStartsLateIsTimedFromTheClockWithoutAWarning) {
    // A sound server delivers the first frames well after the start; that is
    // normal and must neither warn nor leave later blocks "lagging".
    veltrane::test::LogCapture log;
    DetachedCapture cap(1);
    cap.clock = 100.0;
    cap.backend.restart();
    // The first frames arrive 3 s after restart(), and the first blocks are timed from that later
    // clock.
    cap.clock = 103.0;
    cap.write(1024);
    cap.backend.fetchAudioData();
    ASSERT_EQ(cap.blocks.size(), 2u);
    EXPECT_DOUBLE_EQ(cap.blocks[1].time, 103.0);
    EXPECT_DOUBLE_EQ(cap.blocks[0].time, 103.0 - 512.0 / 48000.0);
    EXPECT_FALSE(log.contains("late"));
    EXPECT_FALSE(log.contains("WARNING"));
}

TEST(BlockAssembly, OverflowFlagsOnlyTheFirstBlockOfTheTick) {
    veltrane::test::LogCapture log;
    DetachedCapture cap(1);
    QSignalSpy underflow(&cap.backend, &AudioBackend::underflow);
    // The first tick delivers one block with no overflow reported.
    cap.write(512);
    cap.backend.fetchAudioData();
    // The counter is cumulative; the backend counts only the increase since its last look, here 3.
    cap.action->input_overflows = 3;
    cap.write(1536);
    cap.backend.fetchAudioData();
    ASSERT_EQ(cap.blocks.size(), 4u);
    EXPECT_FALSE(cap.blocks[0].overflow);
    // Only the first of the three blocks from this tick carries the flag.
    EXPECT_TRUE(cap.blocks[1].overflow);
    EXPECT_FALSE(cap.blocks[2].overflow);
    EXPECT_FALSE(cap.blocks[3].overflow);
    EXPECT_EQ(cap.backend.xruns, 3u);
    // One underflow signal and one log line per tick, however many overflows the counter jumped
    // by.
    EXPECT_EQ(underflow.count(), 1);
    EXPECT_EQ(log.count("Stream overflow!"), 1);
}

TEST(BlockAssembly, FullCaptureRingCountsAsOverflowAndNeverOverwrites) {
    CaptureRingBuffer ring(1024, 2);
    std::vector<float> frames(2 * 1500, 1.0f);
    // A 1024-frame ring accepts only 1024 of the 1500 frames offered; the rest are refused, not
    // written over older frames.
    EXPECT_EQ(ring.write(frames.data(), 1500), 1024u);
    EXPECT_EQ(ring.writeAvailable(), 0u);
    EXPECT_EQ(ring.write(frames.data(), 1), 0u);
    ring.advanceRead(100);
    EXPECT_EQ(ring.writeAvailable(), 100u);
    // Releasing 100 frames frees exactly 100 slots and leaves 924 frames to read.
    EXPECT_EQ(ring.readAvailable(), 924u);
}

// A Detached backend with nothing attached treats every call as a no-op and reports stream time 0.
TEST(BlockAssembly, NothingHappensWithoutCapture) {
    AudioBackend backend(AudioBackend::Mode::Detached);
    QSignalSpy spy(&backend, &AudioBackend::new_data_available);
    backend.fetchAudioData();
    backend.pause();
    backend.restart();
    backend.close();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(backend.get_stream_time(), 0.0);
}

TEST(BlockAssembly, ChannelLabels) {
    veltrane::audio::DeviceRecord d;
    for (auto [n, labels] : std::vector<std::pair<int, QStringList>>{
             {1, {"0"}}, {2, {"L", "R"}}, {4, {"0", "1", "2", "3"}}, {0, {}}}) {
        AudioBackend backend(AudioBackend::Mode::Detached);
        d.max_input_channels = n;
        backend.device = d;
        EXPECT_EQ(backend.get_readable_current_channels(), labels) << n;
    }
}

TEST(BlockAssembly, OverflowsAreCountedAcrossAStreamSwitch) {
    DetachedCapture cap(1);
    cap.action->input_overflows = 5;
    cap.write(512);
    cap.backend.fetchAudioData();
    ASSERT_EQ(cap.backend.xruns, 5u);

    // A new stream counts from zero: its first overflow is still new.
    cap.action = std::make_shared<RecordingAction>(
        std::make_shared<CaptureRingBuffer>(AudioBackend::kCaptureRingFrames, 1));
    cap.backend.attach_capture(cap.action, 1);
    cap.action->input_overflows = 1;
    cap.write(512);
    cap.backend.fetchAudioData();
    ASSERT_EQ(cap.blocks.size(), 2u);
    EXPECT_TRUE(cap.blocks[1].overflow);
    EXPECT_EQ(cap.backend.xruns, 6u);
}

TEST(BlockAssembly, ResumeDeliversFreshAudioOnly) {
    // Frames left in the ring at the pause, and a ring that filled up (and
    // counted its overflow) before the first start, are both stale at resume.
    for (std::size_t stale : {std::size_t{700}, AudioBackend::kCaptureRingFrames}) {
        SCOPED_TRACE(stale);
        DetachedCapture cap(1);
        cap.backend.restart();
        cap.write(stale);
        if (stale == AudioBackend::kCaptureRingFrames)
            cap.action->input_overflows = 1;  // as the callback counts a full ring
        cap.backend.pause();
        cap.backend.restart();
        // The first frame written after restart() is the one the first delivered block must start
        // with.
        const std::size_t fresh = cap.written;
        cap.write(512);
        cap.backend.fetchAudioData();
        ASSERT_FALSE(cap.blocks.empty());
        // Exactly one block: all stale frames were discarded, not delivered.
        EXPECT_EQ(cap.blocks.size(), 1u);
        EXPECT_EQ(cap.blocks[0].block(0, 0), static_cast<double>(fresh));
        EXPECT_FALSE(cap.blocks[0].overflow);
        EXPECT_EQ(cap.backend.xruns, 0u);
    }
}

TEST(BlockAssembly, ABriefLagIsNotReportedAPersistentOneIs) {
    veltrane::test::LogCapture log;
    DetachedCapture cap(1);
    // The stream starts at clock 0, and the first block is read at 0.02.
    cap.clock = 0.0;
    cap.backend.restart();
    cap.clock = 0.02;
    cap.write(512);
    cap.backend.fetchAudioData();
    // One block far behind, then caught up: no warning.
    cap.clock = 5.0;
    cap.write(512);
    cap.backend.fetchAudioData();
    cap.clock = 0.04;
    cap.write(512);
    cap.backend.fetchAudioData();
    EXPECT_FALSE(log.contains("lagging"));
    // Behind for more than a second of stream time: one warning.
    for (double t : {5.0, 5.5, 6.1, 6.2}) {
        cap.clock = t;
        cap.write(512);
        cap.backend.fetchAudioData();
    }
    EXPECT_EQ(log.count("Ringbuffer lagging behind: ringbuffer time = 0.072000, stream time = 6.100000"), 1);
    EXPECT_EQ(log.count("Ringbuffer lagging behind: ringbuffer time = 0.082667, stream time = 6.200000"), 0);
}
