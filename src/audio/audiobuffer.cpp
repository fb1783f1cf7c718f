/*
 * Appends each captured block to the shared ring history, announces it, then records its time.
 */
#include "audio/audiobuffer.h"

namespace veltrane::audio {

AudioBuffer::AudioBuffer(QObject* parent) : QObject(parent) {}

void AudioBuffer::handle_new_data(const Array2D& block, double time, bool /*overflow*/) {
    ringbuffer.push(block.view(), time);
    emit new_data_available(block);
    lastDataTime = time;
}

}  // namespace veltrane::audio
