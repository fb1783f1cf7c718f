/*
 * Each push turns one block of frames into one long-time level in dB. It squares the frames,
 * sub-samples them to a single value, runs that value through the Gaussian FIR, and appends the
 * result to the ring buffer and the min/max envelope. set_response_time rebuilds the sub-sampler,
 * filter and scratch buffer. It then calls set_duration, which sizes the history and envelope for
 * the new value rate.
 */
#include "views/longlevels/longlevelsanalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/constants.h"
#include "extensions/lfilter.h"
#include "views/longlevels/gauss.h"

namespace veltrane::views {

namespace {
constexpr int kLevelTaps = 41;
constexpr double kLevelSigma = 8.0;
}  // namespace

LongLevelsAnalysis::LongLevelsAnalysis() {
    set_response_time(kDefaultResponseTime);
}

void LongLevelsAnalysis::set_response_time(int seconds) {
    m_response_time = std::clamp(seconds, kMinResponseTime, kMaxResponseTime);
    // floor(log2(response x 48000 / 100)): the number of halvings.
    const auto frames = static_cast<unsigned>(m_response_time * SAMPLING_RATE / 100);
    // bit_width - 1 is floor(log2). At 48000 Hz, 20 s gives 9600 frames and Ndec = 13, so there is
    // one value per 8192 frames, about 5.86 per second.
    const int Ndec = std::bit_width(frames) - 1;

    m_b = gauss(kLevelTaps, kLevelSigma);
    // a = [1, 0, ...] makes the filter a plain FIR with the Gaussian as its taps.
    m_a.assign(m_b.size(), 0.0);
    m_a[0] = 1.0;
    m_zf.assign(m_b.size() - 1, 0.0);
    m_value_rate = SAMPLING_RATE / std::ldexp(1.0, Ndec);
    m_subsampler = Subsampler(Ndec);
    m_squares.assign(std::size_t{1} << Ndec, 0.0);
    set_duration(m_duration);
}

void LongLevelsAnalysis::set_duration(int seconds) {
    m_duration = std::clamp(seconds, kMinDuration, kMaxDuration);
    m_length = static_cast<std::int64_t>(m_duration * m_value_rate);
    m_levels.grow_if_needed(m_length);
    // Buckets round up so that at most kColumns of them cover the duration. For example, 3515
    // values give buckets of 2.
    const std::int64_t bucket = (m_length + kColumns - 1) / kColumns;
    m_envelope.reset(std::max<std::int64_t>(bucket, 1), m_length);
}

double LongLevelsAnalysis::push(std::span<const double> frames) {
    // m_squares sets the block size: frames must hold exactly frames_per_value() values.
    std::transform(frames.begin(), frames.end(), m_squares.begin(), [](double v) { return v * v; });
    const double subsampled = m_subsampler.push(m_squares).front();
    double m = 0.0;
    extensions::lfilter_float64_1D(m_b, m_a, {&subsampled, 1}, m_zf, {&m, 1}, m_zf);
    // The floor keeps log10 away from zero, so silence reads -1500 dB.
    const double level = 10.0 * std::log10(std::max(m, kFloor));

    // The index is the offset before the push, which is the position this value takes.
    m_envelope.add(m_levels.offset(), level);
    m_levels.push(BlockView(&level, 1, 1, 1), 0.0);
    return level;
}

std::int64_t LongLevelsAnalysis::retained() const {
    return std::min(m_levels.offset(), m_levels.buffer_length());
}

std::span<const double> LongLevelsAnalysis::latest(std::int64_t count) const {
    count = std::clamp<std::int64_t>(count, 0, retained());
    return m_levels.latest(count).row(0);
}

void LongLevelsAnalysis::envelope(std::vector<MinMaxEnvelope::Point>& out) {
    const std::int64_t shown = std::min(retained(), m_length);
    if (shown <= 0) {
        out.clear();
        return;
    }
    m_envelope.points(latest(shown), count() - shown, out);
}

}  // namespace veltrane::views
