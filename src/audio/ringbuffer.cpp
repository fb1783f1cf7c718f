/*
 * Keeps the latest frames of each channel in rows twice the ring length, each frame stored at its
 * slot and again m_length later, so any window of up to m_length frames is one contiguous view.
 * m_offset counts every frame pushed and mod() maps it into the ring. The ring grows by half again
 * when a push or read asks for more than it holds.
 */
#include "audio/ringbuffer.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/constants.h"
#include "core/error.h"
#include "core/log.h"

namespace veltrane::audio {

RingBuffer::RingBuffer() : m_logger(logging::get("ringbuffer")), m_buffer(1, 2 * kInitialLength) {}

std::int64_t RingBuffer::mod(std::int64_t n) const {
    // C++ % keeps the sign of n: -1 % 8 is -1, and adding the length gives 7.
    std::int64_t r = n % m_length;
    return r < 0 ? r + m_length : r;
}

void RingBuffer::grow_if_needed(std::int64_t length) {
    if (length <= m_length)
        return;
    // A request for 6000 frames with a length of 4096 gives 9000.
    const std::int64_t newLength = length * 3 / 2;
    m_logger->info("Ringbuffer: growing buffer for length {}", newLength);

    Array2D grown(m_buffer.rows(), 2 * newLength);
    // Only the newest frames, at most the old length and fewer if fewer were pushed, are copied,
    // each to both of its new slots.
    const std::int64_t retained = std::min(m_length, m_offset);
    for (std::size_t r = 0; r < m_buffer.rows(); ++r) {
        auto src = m_buffer.row(r);
        auto dst = grown.row(r);
        for (std::int64_t n = m_offset - retained; n < m_offset; ++n) {
            const double v = src[mod(n)];
            std::int64_t c = n % newLength;
            dst[c] = v;
            dst[c + newLength] = v;
        }
    }
    m_buffer = std::move(grown);
    m_length = newLength;
}

void RingBuffer::push(BlockView block, double time) {
    if (block.rows() != m_buffer.rows())
        m_buffer = Array2D(block.rows(), 2 * m_length);

    const auto l = static_cast<std::int64_t>(block.cols());
    grow_if_needed(l);

    const std::int64_t p = mod(m_offset);
    const std::int64_t direct = std::min(l, m_length - p);
    for (std::size_t r = 0; r < block.rows(); ++r) {
        auto src = block.row(r);
        auto dst = m_buffer.row(r);
        // First copy (may run on into the second copy, where it is exactly
        // the second copy of the wrapped frames).
        std::copy(src.begin(), src.end(), dst.begin() + p);
        // With length 8, p 6 and 4 frames: direct is 2, frames 0-1 also go to 14-15, and frames
        // 2-3 wrap to 0-1.
        std::copy(src.begin(), src.begin() + direct, dst.begin() + m_length + p);
        std::copy(src.begin() + direct, src.end(), dst.begin());
    }
    m_offset += l;
    m_offset_time = time;
}

BlockView RingBuffer::columns(std::int64_t first, std::int64_t stop) const {
    if (first < 0 || first > 2 * m_length || first > stop)
        throw Error(fmt::format("Start index is wrong {} {}", first, m_length));
    if (stop > 2 * m_length)
        throw Error(fmt::format("Stop index is larger than buffer size: {} > {}", stop, 2 * m_length));
    return BlockView(m_buffer.data() + first, m_buffer.rows(), static_cast<std::size_t>(stop - first),
                     m_buffer.cols());
}

BlockView RingBuffer::data(std::int64_t length) {
    grow_if_needed(length);
    return latest(length);
}

BlockView RingBuffer::latest(std::int64_t length) const {
    // The end is taken in the second copy, so stop - length stays non-negative for any length up
    // to m_length.
    const std::int64_t stop = mod(m_offset) + m_length;
    return columns(stop - length, stop);
}

BlockView RingBuffer::data_indexed(std::int64_t start, std::int64_t length) {
    // Grown so that everything from the window's start up to the latest frame still fits.
    grow_if_needed(length + (m_offset - start));
    const std::int64_t stop = mod(start) + m_length;
    return columns(stop - length, stop);
}

double RingBuffer::data_time(std::int64_t start) const {
    // Relative to the last push's time at m_offset: a start SAMPLING_RATE frames back is one
    // second earlier.
    return m_offset_time + static_cast<double>(start - m_offset) / SAMPLING_RATE;
}

}  // namespace veltrane::audio
