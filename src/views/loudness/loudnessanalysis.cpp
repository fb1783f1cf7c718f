/*
 * Feeds blocks of one or two channels to a libebur128 state and gathers its measurements into a
 * LoudnessReading. process interleaves each block into a one-step buffer and passes it on in
 * pieces that end on 10 ms step edges. After each full step, step_done turns the library's 10 ms
 * loudness back into an energy kept in a 300-entry ring; momentary and short-term loudness and
 * their maxima are averaged from that ring. start makes the state on the first block or on a
 * change of channel count; reset and the destructor free it. read takes integrated loudness, range
 * and peaks from the state directly.
 */
#include "views/loudness/loudnessanalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace veltrane::views {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr int kModes = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                       EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
// BS.1770's offset between mean-square energy and loudness.
constexpr double kOffset = -0.691;

// Amplitude to dB: 0.5 gives about -6.02 dB; zero or below reads as none.
double db(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : kNone;
}

// libebur128 gives -HUGE_VAL for silence and an error code where the
// quantity is not measured; both read as none. The value is read only after
// the call that writes it (as two arguments of one call, the order would be
// unspecified).
double loudness(int (*measure)(ebur128_state*, double*), ebur128_state* state) {
    double value = 0.0;
    const int status = measure(state, &value);
    return status == EBUR128_SUCCESS && std::isfinite(value) ? value : kNone;
}

}  // namespace

LoudnessAnalysis::LoudnessAnalysis(bool dual_mono)
    : m_dual_mono(dual_mono),
      m_momentary(kNone),
      m_short_term(kNone),
      m_max_momentary(kNone),
      m_max_short_term(kNone) {}

LoudnessAnalysis::~LoudnessAnalysis() {
    if (m_state)
        ebur128_destroy(&m_state);
}

void LoudnessAnalysis::reset() {
    if (m_state)
        ebur128_destroy(&m_state);
    m_state = nullptr;
    m_channels = 0;
    m_frames = 0;
    m_step_count = 0;
    m_momentary = kNone;
    m_short_term = kNone;
    m_max_momentary = kNone;
    m_max_short_term = kNone;
}

void LoudnessAnalysis::set_dual_mono(bool dual_mono) {
    if (dual_mono == m_dual_mono)
        return;
    m_dual_mono = dual_mono;
    reset();
}

void LoudnessAnalysis::start(int channels) {
    reset();
    m_state = ebur128_init(static_cast<unsigned>(channels), kSampleRate, kModes);
    // A null state from ebur128_init is reported as an allocation failure.
    if (!m_state)
        throw std::bad_alloc();
    if (channels == 1) {
        ebur128_set_channel(m_state, 0, m_dual_mono ? EBUR128_DUAL_MONO : EBUR128_CENTER);
    } else {
        ebur128_set_channel(m_state, 0, EBUR128_LEFT);
        ebur128_set_channel(m_state, 1, EBUR128_RIGHT);
    }
    m_channels = channels;
    // One step's worth of frames: process never passes more at once, so feeding does not allocate.
    m_interleaved.assign(static_cast<std::size_t>(kStepFrames * channels), 0.0);
}

bool LoudnessAnalysis::process(const BlockView& block) {
    // Channels beyond the second are not measured.
    const int channels = static_cast<int>(std::min<std::size_t>(block.rows(), 2));
    if (channels == 0 || block.cols() == 0)
        return false;
    // m_channels is 0 after a reset, so the first block always starts a state.
    const bool restarted = channels != m_channels;
    if (restarted)
        start(channels);

    // In pieces that end on the steps' edges.
    const std::size_t frames = block.cols();
    for (std::size_t begin = 0; begin < frames;) {
        // Example with 480-frame steps: after 1000 frames into_step is 40, so the piece holds at
        // most 440 frames and ends at frame 1440, a step edge.
        const auto into_step = static_cast<std::size_t>(m_frames % kStepFrames);
        const std::size_t n = std::min(static_cast<std::size_t>(kStepFrames) - into_step, frames - begin);
        for (int c = 0; c < channels; ++c) {
            const auto row = block.row(static_cast<std::size_t>(c));
            for (std::size_t i = 0; i < n; ++i)
                m_interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    row[begin + i];
        }
        ebur128_add_frames_double(m_state, m_interleaved.data(), n);
        m_frames += static_cast<std::int64_t>(n);
        begin += n;
        if (m_frames % kStepFrames == 0)
            step_done();
    }
    return restarted;
}

void LoudnessAnalysis::step_done() {
    // The library's loudness of the last 10 ms, back to its energy.
    const double step = loudness(
        [](ebur128_state* state, double* out) {
            // 1000 * 480 / 48000 = 10 ms, one step.
            return ebur128_loudness_window(state, 1000 * kStepFrames / kSampleRate, out);
        },
        m_state);
    m_steps[static_cast<std::size_t>(m_step_count) % kShortTermSteps] =
        std::isfinite(step) ? std::pow(10.0, (step - kOffset) / 10.0) : 0.0;
    ++m_step_count;
    // 40 steps make the 400 ms momentary window and 300 steps the 3 s short-term window.
    m_momentary = window_loudness(kMomentarySteps);
    m_short_term = window_loudness(kShortTermSteps);
    // Both maxima stay -infinity until their window first has a value.
    m_max_momentary = std::max(m_max_momentary, m_momentary);
    m_max_short_term = std::max(m_max_short_term, m_short_term);
}

double LoudnessAnalysis::window_loudness(std::size_t steps) const {
    if (static_cast<std::size_t>(m_step_count) < steps)
        return kNone;
    double energy = 0.0;
    // Example: with 45 steps done and a window of 40, the sum covers steps 44 down to 5, each at
    // its index mod 300.
    for (std::size_t i = 1; i <= steps; ++i)
        energy +=
            m_steps[static_cast<std::size_t>(m_step_count - static_cast<std::int64_t>(i)) % kShortTermSteps];
    energy /= static_cast<double>(steps);
    return energy > 0.0 ? 10.0 * std::log10(energy) + kOffset : kNone;
}

LoudnessReading LoudnessAnalysis::read() const {
    LoudnessReading r;
    // Every value reads none or 0 until a state exists.
    r.momentary = r.short_term = r.integrated = kNone;
    r.range = 0.0;
    r.true_peak = {kNone, kNone};
    r.sample_peak = {kNone, kNone};
    r.max_momentary = m_max_momentary;
    r.max_short_term = m_max_short_term;
    r.programme_seconds = programme_seconds();
    r.channels = m_channels;
    if (!m_state)
        return r;
    r.momentary = m_momentary;
    r.short_term = m_short_term;
    r.integrated = loudness(ebur128_loudness_global, m_state);
    double value = 0.0;
    if (ebur128_loudness_range(m_state, &value) == EBUR128_SUCCESS && std::isfinite(value))
        r.range = value;
    for (int c = 0; c < m_channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (ebur128_true_peak(m_state, static_cast<unsigned>(c), &value) == EBUR128_SUCCESS)
            r.true_peak[i] = db(value);
        if (ebur128_sample_peak(m_state, static_cast<unsigned>(c), &value) == EBUR128_SUCCESS)
            r.sample_peak[i] = db(value);
    }
    return r;
}

}  // namespace veltrane::views
