#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/ringbuffer.h"
#include "views/longlevels/minmaxenvelope.h"
#include "views/longlevels/subsampler.h"

namespace veltrane::views {

// The long-time level of one channel: the squared signal is sub-sampled by
// 2^Ndec through Gaussian stages (Ndec follows from the response time),
// smoothed by a 41-tap Gaussian and kept as one dB value per 2^Ndec frames,
// with the min/max envelope of the values of the chosen duration.
//
// Allocates when the response time or the duration changes; a value of an
// unchanged set-up allocates nothing but the history's growth up to the
// duration.
// Thread contract: GUI thread only.
class LongLevelsAnalysis {
public:
    static constexpr int kDefaultResponseTime = 20;
    static constexpr int kDefaultDuration = 600;
    static constexpr int kMinResponseTime = 1;
    static constexpr int kMaxResponseTime = 20;
    static constexpr int kMinDuration = 5;
    static constexpr int kMaxDuration = 3600;
    // Buckets of the envelope: at least one per pixel column of any plot up
    // to this width, at most two points each.
    static constexpr std::int64_t kColumns = 2048;
    // Mean squares below this read as silence, -1500 dB.
    static constexpr double kFloor = 1e-150;

    LongLevelsAnalysis();

    // Seconds, held within their ranges. A new response time keeps the
    // values measured so far (they are then drawn at the new spacing).
    void set_response_time(int seconds);
    void set_duration(int seconds);
    int response_time() const { return m_response_time; }
    int duration() const { return m_duration; }
    int Ndec() const { return m_subsampler.Ndec(); }
    // Frames that make one value: 2^Ndec.
    std::size_t frames_per_value() const { return m_squares.size(); }
    // Values per second.
    double value_rate() const { return m_value_rate; }
    // Values within the duration.
    std::int64_t length() const { return m_length; }

    // One value, in dB, from exactly frames_per_value() frames.
    double push(std::span<const double> frames);

    // Values measured so far, and the newest of them that are kept.
    std::int64_t count() const { return m_levels.offset(); }
    std::int64_t retained() const;
    // The `count` newest values, oldest first; at most retained().
    std::span<const double> latest(std::int64_t count) const;
    // The points worth drawing of the values measured within the duration
    // (index and value, oldest first) into `out`.
    void envelope(std::vector<MinMaxEnvelope::Point>& out);

private:
    int m_response_time = kDefaultResponseTime;
    int m_duration = kDefaultDuration;
    std::int64_t m_length = 0;
    double m_value_rate = 1.0;

    Subsampler m_subsampler;
    std::vector<double> m_b;
    std::vector<double> m_a;
    std::vector<double> m_zf;
    std::vector<double> m_squares;  // 2^Ndec frames, reused for every value

    audio::RingBuffer m_levels;  // one dB value per level instant
    MinMaxEnvelope m_envelope;
};

}  // namespace veltrane::views
