#include "views/slm/soundlevelanalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "signal/filter.h"

namespace veltrane::views {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Segments are processed through scratch buffers of this size.
constexpr int kChunk = 512;
// 900 s at ten slots per second gives 9000 slots, enough for the longest interval.
constexpr int kRingSlots = static_cast<int>(SoundLevelAnalysis::kIntervalSeconds.back() * 10.0);
// (50 − (−200)) / 0.1 = 2500, plus 1.5 and truncated gives 2501 classes, the last centred on
// kClassHighDb; the extra 0.5 absorbs rounding in the division.
constexpr int kClasses = static_cast<int>(
    (SoundLevelAnalysis::kClassHighDb - SoundLevelAnalysis::kClassLowDb) / SoundLevelAnalysis::kClassDb +
    1.5);
// 5 s × 48000 = 240000 frames at the start of each run during which minima are not tracked.
constexpr std::int64_t kMinSettleFrames =
    static_cast<std::int64_t>(SoundLevelAnalysis::kMinSettleSeconds * SoundLevelAnalysis::kSampleRate);

using FW = FrequencyWeighting::Type;
using TW = TimeWeighting::Type;

// Two lanes: the two channels.
typedef double V2 __attribute__((vector_size(2 * sizeof(double))));

V2 load(const std::array<double, 2>& p) {
    return V2{p[0], p[1]};
}
void store(std::array<double, 2>& p, V2 v) {
    p = {v[0], v[1]};
}
// Lane-wise choice through the mask of the vector comparison, so each channel keeps its own
// maximum or minimum.
V2 vmax(V2 a, V2 b) {
    return a > b ? a : b;
}
V2 vmin(V2 a, V2 b) {
    return a < b ? a : b;
}

// Rounds to the nearest class: a mean square of 1e-3 is −30 dB, and (−30 + 200) / 0.1 + 0.5 =
// 1700.5 floors to 1700, which read maps back to −200 + 1700 × 0.1 = −30 dB. Levels above
// kClassHighDb land in the last class.
int level_class(double mean_square) {
    const double db = 10.0 * std::log10(mean_square);
    // A zero mean square gives −infinity and a NaN fails the comparison, so both count in class 0,
    // which read never reports.
    if (!(db > SoundLevelAnalysis::kClassLowDb))
        return 0;
    const double k = std::floor((db - SoundLevelAnalysis::kClassLowDb) / SoundLevelAnalysis::kClassDb + 0.5);
    return static_cast<int>(std::min(k, double(kClasses - 1)));
}

// One weighted signal of both channels through the three time weightings,
// with its energy, peak and the extremes of each time-weighted level.
template <bool kTrackMin, class State>
void run_time_weightings(const double* s0, const double* s1, std::size_t n,
                         const std::array<TimeWeighting::Coefficients, 3>& c, State& st) {
    // The state is copied into locals for the loop and written back after it. With kTrackMin false
    // the minima are stored back unchanged, still infinity after a reset.
    V2 mf = load(st.mean[0]), ms = load(st.mean[1]), mi = load(st.mean[2]), hold = load(st.hold);
    V2 xf = load(st.max[0]), xs = load(st.max[1]), xi = load(st.max[2]);
    V2 nf = load(st.min[0]), ns = load(st.min[1]), ni = load(st.min[2]);
    V2 peak = load(st.peak);
    // Only this call's sum of squares; at the end it is added both to the energy since reset and
    // to the current slot's energy.
    V2 e = {0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        const V2 v = {s0[i], s1[i]};
        const V2 q = v * v;
        e += q;
        // Absolute value per lane: the mask of v < 0 picks −v for negative samples.
        peak = vmax(peak, v < 0.0 ? -v : v);
        const V2 f = TimeWeighting::average(c[0], mf, q);
        const V2 s = TimeWeighting::average(c[1], ms, q);
        const V2 im = TimeWeighting::average_and_hold(c[2], mi, hold, q);
        xf = vmax(xf, f);
        xs = vmax(xs, s);
        xi = vmax(xi, im);
        if constexpr (kTrackMin) {
            nf = vmin(nf, f);
            ns = vmin(ns, s);
            ni = vmin(ni, im);
        }
    }
    store(st.mean[0], mf);
    store(st.mean[1], ms);
    store(st.mean[2], mi);
    store(st.hold, hold);
    store(st.max[0], xf);
    store(st.max[1], xs);
    store(st.max[2], xi);
    store(st.min[0], nf);
    store(st.min[1], ns);
    store(st.min[2], ni);
    store(st.peak, peak);
    V2 total = load(st.energy) + e;
    store(st.energy, total);
    total = load(st.slot_energy) + e;
    store(st.slot_energy, total);
}

}  // namespace

SoundLevelAnalysis::Channel::Channel()
    : ring(std::size_t(kRingSlots) * 3, 0.0), histogram(std::size_t(kClasses), 0) {}

// The bank takes two cascades of three sections: A fills slots 0–2, C's two sections 3–4, and slot
// 5 passes through so both cascades have equal length. Coefficients and scratch buffers are set up
// once here, so process does not allocate.
SoundLevelAnalysis::SoundLevelAnalysis() {
    const FrequencyWeighting a(FW::A, kSampleRate);
    const FrequencyWeighting c(FW::C, kSampleRate);
    std::copy(a.sections().begin(), a.sections().end(), m_bank.begin());
    std::copy(c.sections().begin(), c.sections().end(), m_bank.begin() + 3);
    m_bank[5] = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    m_time = {TimeWeighting(TW::F, kSampleRate).coefficients(),
              TimeWeighting(TW::S, kSampleRate).coefficients(),
              TimeWeighting(TW::I, kSampleRate).coefficients()};
    for (auto& channel : m_filtered)
        for (auto& w : channel)
            w.assign(kChunk, 0.0);
    m_zeros.assign(kChunk, 0.0);
}

// Unlike reset, this clears the averages and holds of the time weightings and restarts the
// settling time; new Channels come with zeroed filter states, rings and histograms.
void SoundLevelAnalysis::start(int channels) {
    m_state.clear();
    m_state.resize(std::size_t(channels));
    m_weighted = {};
    m_run_frames = 0;
    reset();
}

// Means, holds and filter states are left running so the levels now stay continuous; minima
// restart at infinity so the first tracked sample sets them.
void SoundLevelAnalysis::reset() {
    for (Weighted& w : m_weighted) {
        w.max = {};
        w.min.fill({kInf, kInf});
        w.peak = {};
        w.energy = {};
        w.slot_energy = {};
        w.interval_energy = {};
    }
    for (Channel& c : m_state) {
        std::fill(c.ring.begin(), c.ring.end(), 0.0);
        std::fill(c.histogram.begin(), c.histogram.end(), 0);
        c.overload = false;
    }
    m_frames = 0;
    m_slot_frames = 0;
    m_ring_pos = 0;
    m_ring_filled = 0;
    m_class_samples = 0;
}

void SoundLevelAnalysis::set_interval(int index) {
    // Resums from the ring at once, so leq_interval covers the new length without waiting for new
    // slots.
    m_interval = std::clamp(index, 0, static_cast<int>(kIntervalSeconds.size()) - 1);
    sum_interval();
}

// 60 s × 48000 / 4800 = 600 slots.
int SoundLevelAnalysis::interval_slots() const {
    return static_cast<int>(
        std::lround(kIntervalSeconds[std::size_t(m_interval)] * kSampleRate / kSlotFrames));
}

bool SoundLevelAnalysis::process(const BlockView& block) {
    // An empty block or one with no rows changes nothing and reports no restart.
    const int channels = static_cast<int>(std::min<std::size_t>(block.rows(), 2));
    if (channels == 0 || block.cols() == 0)
        return false;
    const bool restarted = channels != this->channels();
    if (restarted)
        start(channels);
    const std::size_t frames = block.cols();
    std::size_t pos = 0;
    // Each segment is at most kChunk frames and stops at the slot boundary: with 4700 frames into
    // the slot and a 1024-frame block, segments are 100 (closing the slot), 512 and 412.
    while (pos < frames) {
        const std::size_t n =
            std::min({frames - pos, std::size_t(kChunk), std::size_t(kSlotFrames - m_slot_frames)});
        // The settle frames still left; once negative, the split clamps to zero and every sample
        // tracks minima.
        process_segment(block, pos, n, kMinSettleFrames - m_run_frames);
        pos += n;
        m_frames += static_cast<std::int64_t>(n);
        m_run_frames += static_cast<std::int64_t>(n);
        m_slot_frames += static_cast<int>(n);
        if (m_slot_frames == kSlotFrames)
            close_slot();
    }
    return restarted;
}

void SoundLevelAnalysis::process_segment(const BlockView& block, std::size_t from, std::size_t n,
                                         std::int64_t track_min_from) {
    // 10^(−0.1/20), about 0.9886 of full scale, computed on first use.
    static const double kOverloadLinear = std::pow(10.0, kOverloadDbfs / 20.0);
    std::array<std::array<const double*, 3>, 2> signals{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // A missing second channel feeds zeros to lane 1 for all three weightings, so the vector
        // loop always has two valid lanes.
        if (ch >= m_state.size()) {
            signals[ch] = {m_zeros.data(), m_zeros.data(), m_zeros.data()};
            continue;
        }
        Channel& c = m_state[ch];
        const std::span<const double> x = block.row(ch).subspan(from, n);
        if (!c.overload)
            c.overload =
                std::any_of(x.begin(), x.end(), [](double v) { return std::abs(v) >= kOverloadLinear; });
        const std::array<double*, 2> states{c.filter_state.data(), c.filter_state.data() + 6};
        const std::array<double*, 2> outputs{m_filtered[ch][0].data(), m_filtered[ch][1].data()};
        // A and C are filtered together, continuing from the channel's 12 section states; Z is the
        // raw input at index 2, matching the A, C, Z order of m_weighted.
        signal::sosfilt_bank(m_bank, 3, x, states, outputs);
        signals[ch] = {outputs[0], outputs[1], x.data()};
    }
    // With 1000 settle frames left and n = 512 the whole segment skips minima; with 200 left, 200
    // skip and the other 312 track them.
    const std::size_t split =
        static_cast<std::size_t>(std::clamp<std::int64_t>(track_min_from, 0, std::int64_t(n)));
    for (std::size_t w = 0; w < 3; ++w) {
        const double* s0 = signals[0][w];
        const double* s1 = signals[1][w];
        if (split > 0)
            run_time_weightings<false>(s0, s1, split, m_time, m_weighted[w]);
        if (split < n)
            run_time_weightings<true>(s0 + split, s1 + split, n - split, m_time, m_weighted[w]);
    }
}

void SoundLevelAnalysis::close_slot() {
    const int slots = interval_slots();
    const std::size_t pos = std::size_t(m_ring_pos);
    // With 100 slots and pos 150, slot 50 leaves. When the interval fills the whole ring, leaving
    // equals pos, so old must be read before the slot is overwritten.
    const std::size_t leaving = std::size_t((m_ring_pos - slots + kRingSlots) % kRingSlots);
    for (std::size_t ch = 0; ch < m_state.size(); ++ch) {
        Channel& c = m_state[ch];
        for (std::size_t w = 0; w < 3; ++w) {
            Weighted& s = m_weighted[w];
            // Until the ring holds a full interval nothing leaves the window and nothing is
            // subtracted.
            const double old = m_ring_filled >= slots ? c.ring[leaving * 3 + w] : 0.0;
            c.ring[pos * 3 + w] = s.slot_energy[ch];
            s.interval_energy[ch] += s.slot_energy[ch] - old;
        }
        // LAF as a mean square at the slot's end: one statistical sample per channel every 100 ms.
        ++c.histogram[std::size_t(level_class(laf(ch)))];
    }
    for (Weighted& s : m_weighted)
        s.slot_energy = {};
    ++m_class_samples;
    m_slot_frames = 0;
    m_ring_pos = (m_ring_pos + 1) % kRingSlots;
    m_ring_filled = std::min(m_ring_filled + 1, kRingSlots);
    // A running sum drifts by rounding: start it afresh once per turn.
    if (m_ring_pos == 0)
        sum_interval();
}

void SoundLevelAnalysis::sum_interval() {
    // Walks back from the newest complete slot over the interval's slots, or fewer when fewer have
    // completed since reset.
    const int slots = std::min(interval_slots(), m_ring_filled);
    for (Weighted& s : m_weighted)
        s.interval_energy = {};
    for (std::size_t ch = 0; ch < m_state.size(); ++ch) {
        const Channel& c = m_state[ch];
        for (int k = 1; k <= slots; ++k) {
            const std::size_t slot = std::size_t((m_ring_pos - k + kRingSlots) % kRingSlots);
            for (std::size_t w = 0; w < 3; ++w)
                m_weighted[w].interval_energy[ch] += c.ring[slot * 3 + w];
        }
    }
}

SoundLevelReading SoundLevelAnalysis::read() const {
    SoundLevelReading r;
    r.channels = channels();
    r.elapsed_seconds = elapsed_seconds();
    r.interval_seconds = kIntervalSeconds[std::size_t(m_interval)];
    const int slots = std::min(interval_slots(), m_ring_filled);
    for (std::size_t ch = 0; ch < m_state.size(); ++ch) {
        SoundLevelChannelReading& out = r.channel[ch];
        const double offset = m_offset_db[ch];
        out.offset_db = offset;
        // A zero mean square (silence, or nothing yet) reads −infinity.
        const auto db = [offset](double mean_square) {
            return mean_square > 0.0 ? 10.0 * std::log10(mean_square) + offset : -kInf;
        };
        for (std::size_t w = 0; w < 3; ++w) {
            const Weighted& s = m_weighted[w];
            for (std::size_t t = 0; t < 3; ++t) {
                const double now = t == 2 ? s.hold[ch] : s.mean[t][ch];
                out.level[w][t] = db(now);
                out.max[w][t] = db(s.max[t][ch]);
                // While the stored minimum is still infinity during settling, the current level is
                // shown instead.
                out.min[w][t] = db(std::min(s.min[t][ch], now));
            }
            // Squaring the peak amplitude lets the mean-square conversion give 20 log10 of the
            // peak.
            out.peak[w] = db(s.peak[ch] * s.peak[ch]);
            out.leq[w] = m_frames > 0 ? db(s.energy[ch] / double(m_frames)) : -kInf;
            out.leq_interval[w] =
                slots > 0 ? db(s.interval_energy[ch] / (double(slots) * kSlotFrames)) : out.leq[w];
        }
        // The A-weighted sum of squares divided by the sample rate is the exposure over time,
        // referred to 1 s.
        out.lae = db(m_weighted[0].energy[ch] / kSampleRate);
        const Channel& c = m_state[ch];
        // One pass from the top: the percentages ascend.
        out.percentiles.fill(-kInf);
        std::uint64_t above = 0;
        std::size_t k = 0;
        // Scans from the highest class down, accumulating counts. With 1000 samples, L10 takes the
        // first class at which 100 samples lie at or above it. Class 0 is never reached, so a
        // share falling there, or no samples, stays −infinity.
        for (int i = kClasses - 1; i > 0 && k < kPercentiles.size() && m_class_samples > 0; --i) {
            above += c.histogram[std::size_t(i)];
            while (k < kPercentiles.size() &&
                   double(above) >= kPercentiles[k] / 100.0 * double(m_class_samples))
                out.percentiles[k++] = kClassLowDb + i * kClassDb + offset;
        }
        out.overload = c.overload;
    }
    return r;
}

}  // namespace veltrane::views
