#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltrane::audio {

// Lock-free ring of interleaved float frames between the capture callback
// and the GUI thread.
//
// Thread contract: exactly one writer thread (the audio callback: write,
// writeAvailable) and one reader thread (the GUI thread: readAvailable,
// readRegions, advanceRead). Storage is allocated at construction only; the
// writer never allocates, locks or waits. Indices run modulo twice the
// capacity so a full ring and an empty one differ. reset() only while no
// stream writes.
class CaptureRingBuffer {
public:
    // `frames` must be a power of two.
    CaptureRingBuffer(std::size_t frames, std::size_t channels);

    std::size_t capacity() const { return m_frames; }
    std::size_t channels() const { return m_channels; }

    // Writer side.
    std::size_t writeAvailable() const;
    // Copies up to `frames` frames; returns how many fitted.
    std::size_t write(const float* interleaved, std::size_t frames);

    // Reader side.
    std::size_t readAvailable() const;
    struct Regions {
        std::span<const float> first;   // interleaved samples
        std::span<const float> second;  // non-empty when the region wraps
        std::size_t frames = 0;
    };
    // Up to `frames` frames from the read position, without consuming them.
    Regions readRegions(std::size_t frames) const;
    void advanceRead(std::size_t frames);

    void reset();

private:
    std::size_t m_frames;
    std::size_t m_channels;
    std::size_t m_mask;     // m_frames - 1
    std::size_t m_bigMask;  // 2 * m_frames - 1
    std::vector<float> m_storage;
    alignas(64) std::atomic<std::size_t> m_writeIndex{0};
    alignas(64) std::atomic<std::size_t> m_readIndex{0};
};

}  // namespace veltrane::audio
