/*
 * Slides a window of fft_size samples over the input ring buffer in steps of one hop and turns the
 * power spectrum of each complete frame into one pitch estimate. The estimates of one update() go
 * into an output ring buffer of their own. set_input_buffer puts the read cursor at the buffer's
 * current write offset, so only samples written after that call are analysed. Readers take their
 * counts back from m_out_offset, converting seconds into a number of hops.
 */
#include "views/pitch/pitchtracker.h"

#include <algorithm>
#include <cmath>

namespace veltrane::views {

// With fft_size 16384 and overlap 0.75 the hop is floor(16384 × 0.25) = 4096 samples.
PitchTracker::PitchTracker(audio::RingBuffer* input_buf, int fft_size, double overlap, int sample_rate,
                           double min_db)
    : m_fft_size(fft_size),
      // An overlap of 1 or more would never advance.
      m_hop(std::max(1, static_cast<int>(std::floor(fft_size * (1.0 - overlap))))),
      m_sample_rate(sample_rate),
      m_min_db(min_db),
      m_power(static_cast<std::size_t>(fft_size / 2 + 1)) {
    m_proc.set_fftsize(fft_size);
    set_input_buffer(input_buf);
}

void PitchTracker::set_input_buffer(audio::RingBuffer* input_buf) {
    m_input_buf = input_buf;
    m_input_buf->grow_if_needed(m_fft_size);
    m_next_in_offset = m_input_buf->offset();
}

bool PitchTracker::update() {
    m_new.clear();
    // Loops once per fully written frame, so one call may analyse several frames or none. The
    // cursor moves by one hop, not one frame, so the frames overlap.
    while (m_next_in_offset + m_fft_size <= m_input_buf->offset()) {
        const BlockView frame = m_input_buf->data_indexed(m_next_in_offset + m_fft_size, m_fft_size);
        m_new.push_back(estimate(frame.row(0)));
        m_next_in_offset += m_hop;
    }
    if (m_new.empty())
        return false;
    m_out_buf.push(BlockView(m_new.data(), 1, m_new.size(), m_new.size()), 0.0);
    m_out_offset = m_out_buf.offset();
    return true;
}

std::int64_t PitchTracker::estimate_count(double time_s) const {
    // For example, a hop of 4096 samples at 48000 Hz lasts about 0.0853 s, so 30 s gives
    // floor(351.56) + 1 = 352 estimates.
    return static_cast<std::int64_t>(std::floor(time_s / hop_seconds())) + 1;
}

std::vector<double> PitchTracker::get_estimates(double time_s) {
    const auto values = m_out_buf.data_indexed(m_out_offset, estimate_count(time_s)).row(0);
    return {values.begin(), values.end()};
}

std::span<const double> PitchTracker::measured_estimates(double time_s) const {
    const std::int64_t count =
        std::min({estimate_count(time_s), m_out_buf.offset(), m_out_buf.buffer_length()});
    return m_out_buf.latest(count).row(0);
}

double PitchTracker::get_latest_estimate() {
    return m_out_buf.data_indexed(m_out_offset, 1)(0, 0);
}

double PitchTracker::estimate(std::span<const double> frame) {
    m_proc.analyzelive(frame, m_power);
    // The bin width is sample_rate / fft_size. The dB threshold becomes a power ratio here, so -70
    // dB gives 1e-7.
    return m_estimator.estimate(m_power, static_cast<double>(m_sample_rate) / m_fft_size,
                                std::pow(10.0, m_min_db / 10.0));
}

}  // namespace veltrane::views
