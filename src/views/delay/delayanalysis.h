#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "core/constants.h"
#include "signal/decimate.h"
#include "signal/generalizedcrosscorrelation.h"

namespace veltrane::views {

// The latest estimate, as the display reads it.
struct Delay_Result {
    double delay_ms = 0.0;
    int correlation = 0;  // confidence, percent (0 ... 99)
    double Xcorr_extremum = 0.0;
};

// Confidence in percent from the correlation's peak ratio r (peak over three
// standard deviations): 0 up to r = 1, then x / (1 + x) with x = (0.12 (r - 1))^3.
int confidence_percent(double peak_ratio);

// The speed of sound in dry air at `celsius`: 331.3 sqrt(1 + T / 273.15) m/s.
double speed_of_sound(double celsius);

// The delay between two channels: both are decimated by 4 to 12000 Hz and
// kept for one window of 2 x the delay range; every half window, the
// smoothed cross-correlation of the last window gives the delay, its
// confidence and the relative polarity. The delay is the peak of the
// correlation's band-limited interpolant, so it is not held to whole
// 12 kHz samples. A positive delay means that channel 2 lags channel 1.
//
// Memory follows the range and is taken whole when the range is set: two
// float histories of one window each, the correlation's buffers and the
// smoothed correlation as floats: 36 bytes per window sample, 864 kB per
// second of range (FFTW's tables for the plans add up to 16 more). Only the
// histories and FFTW's tables are written before the first estimate. A
// range whose memory cannot be had, or exceeds the limit, throws
// std::bad_alloc and leaves the previous range in place.
//
// Thread contract: one thread at a time (the estimator's worker).
class Delay_Analysis {
public:
    static constexpr int Ndec = 2;
    static constexpr double subsampled_sampling_rate = SAMPLING_RATE / double(1 << Ndec);
    static constexpr double DEFAULT_DELAYRANGE = 1.0;
    static constexpr double kMinDelayrange = 0.1;
    static constexpr double kMaxDelayrange = 1000.0;

    Delay_Analysis();
    ~Delay_Analysis();

    // Seconds, held within 0.1 ... 1000; NaN is ignored. A new window length
    // starts the smoothing afresh and counts the next hop from the newest
    // sample; the histories keep their newest samples (zeros before them).
    // Throws std::bad_alloc, with the previous range kept, when the new
    // one's memory exceeds memory_limit() or cannot be allocated.
    void set_delayrange(double delayrange_s);
    double delayrange() const { return m_delayrange_s; }
    // Samples at 12000 Hz: the window is 2 x range x 12000, rounded; the hop
    // half of it.
    std::int64_t window_length() const { return m_window; }
    std::int64_t hop() const { return m_window / 2; }
    // Decimated samples still missing for the next window.
    std::int64_t until_next_window() const { return old_index + hop() - m_written; }
    // Decimated samples that a block of `frames` gives.
    static constexpr std::int64_t decimated_length(std::int64_t frames) {
        for (int i = 0; i < Ndec; ++i)
            frames = (frames + 1) / 2;
        return frames;
    }
    // What a window of this many samples needs, in bytes, FFTW's tables
    // for its plans included.
    static std::size_t bytes_for_window(std::int64_t window);

    // The most a range may take, in bytes: half the machine's physical
    // memory unless set otherwise. A range beyond it would, with the
    // system's overcommitted memory, not fail to allocate but get the whole
    // program killed once the memory is used.
    std::size_t memory_limit() const { return m_memory_limit; }
    void set_memory_limit(std::size_t bytes) { m_memory_limit = bytes; }
    static std::size_t default_memory_limit();

    // Decimates one block of each channel (equal lengths) and analyses every
    // window it completes, in order. A window whose analysis `cancel` cut
    // short leaves the results as they were. Throws std::bad_alloc only
    // when the correlation, dropped by a failed range change, cannot be
    // made again.
    void push(std::span<const double> ch0, std::span<const double> ch1,
              const std::atomic<bool>* cancel = nullptr);

    const Delay_Result& result() const { return m_result; }
    // Windows analysed so far, silent and skipped ones included.
    std::uint64_t windows() const { return m_windows; }
    // Windows skipped because their correlation was not finite.
    std::uint64_t skipped_windows() const { return m_skipped; }
    // The smoothed correlation's length; 0 before the first.
    std::size_t correlation_length() const { return m_smoothing ? m_smoothed_length : 0; }
    std::size_t allocated_bytes() const;

private:
    void analyse(const std::atomic<bool>* cancel);
    void make_correlation();
    signal::GeneralizedCrossCorrelation::Window window(const std::vector<float>& history) const;

    std::span<const double> m_bdec;
    std::span<const double> m_adec;
    signal::FilterStates m_zfs0;
    signal::FilterStates m_zfs1;
    std::vector<double> m_scratch0;
    std::vector<double> m_scratch1;

    double m_delayrange_s = DEFAULT_DELAYRANGE;
    std::int64_t m_window = 0;
    std::size_t m_memory_limit = default_memory_limit();
    // Decimated samples of one window per channel, sample i at i mod window.
    // Float: the audio arrives as float, and the histories are most of the
    // memory at long ranges.
    std::vector<float> m_ringbuffer0;
    std::vector<float> m_ringbuffer1;
    // Decimated samples taken in, and the end of the last analysed window.
    std::int64_t m_written = 0;
    std::int64_t old_index = 0;

    std::unique_ptr<signal::GeneralizedCrossCorrelation> m_gcc;
    // The smoothed correlation, m_smoothed_length values; meaningful once
    // m_smoothing is set by the first estimate.
    std::unique_ptr<float[]> m_smoothed;
    std::size_t m_smoothed_length = 0;
    bool m_smoothing = false;

    Delay_Result m_result;
    std::uint64_t m_windows = 0;
    std::uint64_t m_skipped = 0;
};

}  // namespace veltrane::views
