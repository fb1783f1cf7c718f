#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <ebur128.h>

#include "core/array2d.h"

namespace veltrane::views {

// What the loudness meter reads at one moment. Loudness in LUFS, the range
// in LU, peaks in dB (true peak in dBTP). A quantity without enough
// programme yet (momentary before 400 ms, short-term before 3 s, integrated
// before a gated block) reads -infinity.
struct LoudnessReading {
    double momentary = 0.0;
    double short_term = 0.0;
    double integrated = 0.0;
    double range = 0.0;
    double max_momentary = 0.0;
    double max_short_term = 0.0;
    // Per channel; the second is -infinity for one channel.
    std::array<double, 2> true_peak{};
    std::array<double, 2> sample_peak{};
    double programme_seconds = 0.0;
    int channels = 0;
};

// Loudness, loudness range and peaks as ITU-R BS.1770 and EBU R128 define
// them, measured by libebur128 (K-weighting, gating, true-peak
// oversampling, the histogram kept for the range). Two channels are left and
// right; one channel is measured as one, or as dual mono (counted on both
// loudspeakers: 3 dB louder than the same signal as a single channel).
// Momentary and short-term loudness (and their maxima) move in 10 ms steps:
// the energy of each step is taken once, and the windows are sums of the
// last 40 and 300 steps, so neither feeding nor reading sums seconds of
// samples. Feeding allocates nothing once the channel count is known; a
// reset makes the measurement anew.
// Thread contract: one thread at a time (the GUI thread).
class LoudnessAnalysis {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr double kMomentarySeconds = 0.4;
    static constexpr double kShortTermSeconds = 3.0;
    static constexpr int kStepFrames = kSampleRate / 100;

    explicit LoudnessAnalysis(bool dual_mono = false);
    ~LoudnessAnalysis();
    LoudnessAnalysis(const LoudnessAnalysis&) = delete;
    LoudnessAnalysis& operator=(const LoudnessAnalysis&) = delete;

    // Forgets everything measured; the next block starts the programme.
    void reset();
    // A single channel counted on both loudspeakers; a change resets.
    void set_dual_mono(bool dual_mono);
    bool dual_mono() const { return m_dual_mono; }

    // One block, channels x frames (1 or 2 channels are measured; more are
    // ignored). A change of channel count resets the measurement first and
    // returns true.
    bool process(const BlockView& block);

    LoudnessReading read() const;
    int channels() const { return m_channels; }
    double programme_seconds() const { return static_cast<double>(m_frames) / kSampleRate; }

private:
    static constexpr std::size_t kMomentarySteps = 40;
    static constexpr std::size_t kShortTermSteps = 300;

    void start(int channels);
    void step_done();
    // Loudness of the last `steps` steps; none before that many.
    double window_loudness(std::size_t steps) const;

    bool m_dual_mono = false;
    int m_channels = 0;
    ebur128_state* m_state = nullptr;
    std::int64_t m_frames = 0;
    // Energies of the steps, a ring: step i at [i % kShortTermSteps].
    std::array<double, kShortTermSteps> m_steps{};
    std::int64_t m_step_count = 0;
    double m_momentary;
    double m_short_term;
    double m_max_momentary;
    double m_max_short_term;
    std::vector<double> m_interleaved;
};

}  // namespace veltrane::views
