#pragma once

#include <cstdint>
#include <memory>

#include <spdlog/logger.h>

#include "core/array2d.h"

namespace veltrane::audio {

// Growing history of doubles addressed by absolute frame index. Every
// retained frame is stored twice (columns n mod L and n mod L + L), so any run
// of up to L recent frames is one contiguous run of columns and reads return
// views instead of copies.
//
// Thread contract: GUI thread only. A view stays valid until the next push or
// growth.
class RingBuffer {
public:
    static constexpr std::int64_t kInitialLength = 10000;

    RingBuffer();

    // Append l frames; offset_time becomes `time`. A block with a different
    // channel count drops the whole history.
    void push(BlockView block, double time);
    // The `length` newest frames, oldest first.
    BlockView data(std::int64_t length);
    // The same without growing, for readers that may not change the
    // history: `length` at most buffer_length().
    BlockView latest(std::int64_t length) const;
    // The `length` frames that end just before absolute index `start`.
    BlockView data_indexed(std::int64_t start, std::int64_t length);
    // Time at absolute index `start`.
    double data_time(std::int64_t start) const;
    // Make sure at least `length` frames are retained (never shrinks).
    void grow_if_needed(std::int64_t length);

    std::int64_t buffer_length() const { return m_length; }
    std::int64_t offset() const { return m_offset; }
    double offset_time() const { return m_offset_time; }
    std::size_t channels() const { return m_buffer.rows(); }
    const Array2D& buffer() const { return m_buffer; }

private:
    BlockView columns(std::int64_t first, std::int64_t stop) const;
    std::int64_t mod(std::int64_t n) const;

    std::shared_ptr<spdlog::logger> m_logger;
    std::int64_t m_length = kInitialLength;
    Array2D m_buffer;
    std::int64_t m_offset = 0;
    double m_offset_time = 0.0;
};

}  // namespace veltrane::audio
