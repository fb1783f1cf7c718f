#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/ringbuffer.h"
#include "core/constants.h"
#include "signal/audioproc.h"
#include "signal/pitchestimator.h"

namespace veltrane::views {

// Fundamental-frequency tracker: every hop it takes the newest complete
// frame of the first channel and estimates its pitch from the frame's power
// spectrum (signal::PitchEstimator), provided the fundamental's own bin
// reaches the threshold. Estimates (NaN where a frame gave none) go into a
// history of their own.
// Thread contract: GUI thread only (it plans FFTs and reads the shared history).
class PitchTracker {
public:
    static constexpr int DEFAULT_FFT_SIZE = 16384;
    static constexpr double DEFAULT_OVERLAP = 0.75;
    static constexpr double DEFAULT_MIN_DB = -70.0;

    // Reads from `input_buf` (not owned), which must outlive the tracker or
    // be replaced by set_input_buffer first.
    explicit PitchTracker(audio::RingBuffer* input_buf, int fft_size = DEFAULT_FFT_SIZE,
                          double overlap = DEFAULT_OVERLAP, int sample_rate = SAMPLING_RATE,
                          double min_db = DEFAULT_MIN_DB);

    // Analysis starts at the buffer's present write position.
    void set_input_buffer(audio::RingBuffer* input_buf);
    void set_min_db(double min_db) { m_min_db = min_db; }
    double min_db() const { return m_min_db; }

    // Analyses every frame that became complete; true when any did.
    bool update();
    // The estimates of the last `time_s` seconds (one per hop, plus one),
    // oldest first; zeros where the history does not reach back that far.
    std::vector<double> get_estimates(double time_s);
    // The same without the zeros: only estimates of analysed frames.
    std::span<const double> measured_estimates(double time_s) const;
    // The last estimate: NaN when the last frame gave none, 0 before any.
    double get_latest_estimate();

    // Pitch of one frame of exactly fft_size samples in Hz, or NaN when the
    // fundamental's bin (|X|^2 / N^2 of the Hann-windowed frame) stays below
    // min_db.
    double estimate(std::span<const double> frame);

    int fft_size() const { return m_fft_size; }
    int hop() const { return m_hop; }
    double hop_seconds() const { return static_cast<double>(m_hop) / m_sample_rate; }
    std::int64_t next_in_offset() const { return m_next_in_offset; }
    std::int64_t out_offset() const { return m_out_offset; }

private:
    std::int64_t estimate_count(double time_s) const;

    int m_fft_size;
    int m_hop;
    int m_sample_rate;
    double m_min_db;
    audio::RingBuffer* m_input_buf = nullptr;
    std::int64_t m_next_in_offset = 0;
    audio::RingBuffer m_out_buf;
    std::int64_t m_out_offset = 0;
    signal::audioproc m_proc;
    signal::PitchEstimator m_estimator;
    std::vector<double> m_power;
    // Estimates of one update, reused.
    std::vector<double> m_new;
};

}  // namespace veltrane::views
