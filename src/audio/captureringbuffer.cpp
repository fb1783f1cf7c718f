/*
 * Holds a fixed, power-of-two ring of interleaved float frames. Its write and read indices run
 * modulo twice the capacity: their masked difference is the fill, and each index masked by the
 * capacity is a storage position. The writer copies and then publishes its index with release, and
 * the reader loads it with acquire before touching the samples. The reader's release on advancing
 * tells the writer which space is free again. readRegions() hands out spans into the storage
 * without copying, and advanceRead() consumes them afterwards.
 */
#include "audio/captureringbuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace veltrane::audio {

CaptureRingBuffer::CaptureRingBuffer(std::size_t frames, std::size_t channels)
    : m_frames(frames),
      m_channels(channels),
      m_mask(frames - 1),
      m_bigMask(2 * frames - 1),
      m_storage(frames * channels, 0.0f) {
    // Checked after the members are built: 8 passes (8 & 7 is 0), while 6 (6 & 5 is 4) and 0 are
    // refused.
    if (frames == 0 || (frames & (frames - 1)) != 0)
        throw std::invalid_argument("capture ring size must be a power of two");
}

std::size_t CaptureRingBuffer::readAvailable() const {
    const std::size_t w = m_writeIndex.load(std::memory_order_acquire);
    const std::size_t r = m_readIndex.load(std::memory_order_relaxed);
    // With capacity 8 (big mask 15), w 2 and r 12 give (2 - 12) & 15 = 6 frames; the unsigned
    // wraparound cancels out.
    return (w - r) & m_bigMask;
}

std::size_t CaptureRingBuffer::writeAvailable() const {
    const std::size_t w = m_writeIndex.load(std::memory_order_relaxed);
    const std::size_t r = m_readIndex.load(std::memory_order_acquire);
    return m_frames - ((w - r) & m_bigMask);
}

std::size_t CaptureRingBuffer::write(const float* interleaved, std::size_t frames) {
    const std::size_t w = m_writeIndex.load(std::memory_order_relaxed);
    const std::size_t r = m_readIndex.load(std::memory_order_acquire);
    const std::size_t space = m_frames - ((w - r) & m_bigMask);
    // Frames that do not fit are dropped; the return value tells the caller how many went in.
    const std::size_t n = std::min(frames, space);
    if (n == 0)
        return 0;
    const std::size_t pos = w & m_mask;
    // With capacity 8, pos 6 and n 5, two frames go to 6..7 and three to 0..2; without a wrap the
    // second copy has length 0.
    const std::size_t firstFrames = std::min(n, m_frames - pos);
    if (interleaved) {
        std::memcpy(m_storage.data() + pos * m_channels, interleaved,
                    firstFrames * m_channels * sizeof(float));
        std::memcpy(m_storage.data(), interleaved + firstFrames * m_channels,
                    (n - firstFrames) * m_channels * sizeof(float));
    } else {
        // A callback without input buffer still delivers silence.
        std::memset(m_storage.data() + pos * m_channels, 0, firstFrames * m_channels * sizeof(float));
        std::memset(m_storage.data(), 0, (n - firstFrames) * m_channels * sizeof(float));
    }
    // Published only after the samples are in place, so a reader that sees the new index also sees
    // the data.
    m_writeIndex.store((w + n) & m_bigMask, std::memory_order_release);
    return n;
}

CaptureRingBuffer::Regions CaptureRingBuffer::readRegions(std::size_t frames) const {
    const std::size_t n = std::min(frames, readAvailable());
    // Relaxed is enough: only the reader thread ever stores m_readIndex.
    const std::size_t pos = m_readIndex.load(std::memory_order_relaxed) & m_mask;
    const std::size_t firstFrames = std::min(n, m_frames - pos);
    Regions regions;
    regions.frames = n;
    regions.first = {m_storage.data() + pos * m_channels, firstFrames * m_channels};
    regions.second = {m_storage.data(), (n - firstFrames) * m_channels};
    return regions;
}

void CaptureRingBuffer::advanceRead(std::size_t frames) {
    const std::size_t n = std::min(frames, readAvailable());
    const std::size_t r = m_readIndex.load(std::memory_order_relaxed);
    m_readIndex.store((r + n) & m_bigMask, std::memory_order_release);
}

void CaptureRingBuffer::reset() {
    m_writeIndex.store(0, std::memory_order_relaxed);
    m_readIndex.store(0, std::memory_order_release);
}

}  // namespace veltrane::audio
