/*
 * Tests CaptureRingBuffer, the single-writer, single-reader frame ring between the capture
 * callback and the reader. A writer thread and the reading thread pass numbered frames through a
 * small ring in random chunk sizes; the reader uses readAvailable, then readRegions, which may
 * split a read at the end of storage into two spans, then advanceRead. A second test places a
 * write across that end and checks the split, and that a capacity of 1000 is refused.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "audio/captureringbuffer.h"

using veltrane::audio::CaptureRingBuffer;

// A writer thread (as the capture callback) and the reading thread pass
// counting frames through a small ring; every frame must arrive once, in
// order, intact. Run under the ThreadSanitizer build too.
TEST(CaptureRingBuffer, WriterAndReaderThreadsKeepOrder) {
    constexpr std::size_t kChannels = 3;
    // Frame values are frame + 0.25 × channel; below 2^22 these stay exact in a float, so
    // comparisons can be exact.
    constexpr std::uint32_t kTotal = 400000;
    CaptureRingBuffer ring(1024, kChannels);
    std::atomic<bool> done{false};

    std::thread writer([&] {
        std::mt19937 rng(1);
        std::vector<float> chunk(512 * kChannels);
        std::uint32_t next = 0;
        while (next < kTotal) {
            // Chunks of 1 to 512 frames, cut short at the last frame.
            const std::size_t want = std::min<std::size_t>(1 + rng() % 512, kTotal - next);
            for (std::size_t i = 0; i < want; ++i)
                for (std::size_t c = 0; c < kChannels; ++c)
                    chunk[i * kChannels + c] = static_cast<float>(next + i) + 0.25f * static_cast<float>(c);
            // Only the frames the ring accepted are counted; the rest are written again on the
            // next pass, starting from `next`.
            next += static_cast<std::uint32_t>(ring.write(chunk.data(), want));
        }
        done = true;
    });

    std::uint32_t expected = 0;
    std::mt19937 rng(2);
    while (expected < kTotal) {
        const std::size_t n = ring.readAvailable();
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        // Reads a random 1 to n frames; the first region runs up to the end of storage and the
        // second continues from its start.
        const auto regions = ring.readRegions(1 + rng() % n);
        for (auto piece : {regions.first, regions.second})
            for (std::size_t i = 0; i < piece.size() / kChannels; ++i, ++expected)
                for (std::size_t c = 0; c < kChannels; ++c)
                    ASSERT_EQ(piece[i * kChannels + c],
                              static_cast<float>(expected) + 0.25f * static_cast<float>(c));
        // Frames are released only after they have been checked, so the writer cannot reuse their
        // slots while they are still being read.
        ring.advanceRead(regions.frames);
    }
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(ring.readAvailable(), 0u);
}

TEST(CaptureRingBuffer, RegionsSplitAtTheEndOfStorage) {
    // Writing 6 frames and then reading them moves both positions to slot 6, so the next 5 frames
    // land in slots 6, 7, 0, 1, 2.
    CaptureRingBuffer ring(8, 1);
    std::vector<float> v{0, 1, 2, 3, 4, 5};
    ring.write(v.data(), 6);
    ring.advanceRead(6);
    ring.write(v.data(), 5);  // frames land in slots 6, 7, 0, 1, 2
    const auto r = ring.readRegions(5);
    EXPECT_EQ(r.frames, 5u);
    EXPECT_EQ(r.first.size(), 2u);
    EXPECT_EQ(r.second.size(), 3u);
    // The second region holds frames 2, 3 and 4 of the write, that is values 2, 3 and 4.
    EXPECT_EQ(r.second[2], 4.0f);
    EXPECT_THROW(CaptureRingBuffer(1000, 1), std::invalid_argument);
}
