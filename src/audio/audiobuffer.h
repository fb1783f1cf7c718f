#pragma once

#include <QObject>

#include "audio/ringbuffer.h"
#include "core/array2d.h"

namespace veltrane::audio {

// The shared history every view reads, fed with each captured block.
// Thread contract: GUI thread only.
class AudioBuffer : public QObject {
    Q_OBJECT
public:
    explicit AudioBuffer(QObject* parent = nullptr);

    BlockView data(std::int64_t length) { return ringbuffer.data(length); }
    BlockView data_indexed(std::int64_t start, std::int64_t length) {
        return ringbuffer.data_indexed(start, length);
    }
    double data_time(std::int64_t start) const { return ringbuffer.data_time(start); }

    RingBuffer ringbuffer;
    double lastDataTime = 0.0;

public slots:
    // Push, then announce (receivers see the new block in the history but the
    // previous lastDataTime), then record the time.
    void handle_new_data(const veltrane::Array2D& block, double time, bool overflow);

signals:
    void new_data_available(const veltrane::Array2D& block);
};

}  // namespace veltrane::audio
