#include "views/slm/soundlevelanalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::views {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Segments are processed through scratch buffers of this size.
constexpr int kChunk = 512;
constexpr int kRingSlots = static_cast<int>(SoundLevelAnalysis::kIntervalSeconds.back() * 10.0);
constexpr int kClasses = static_cast<int>(
    (SoundLevelAnalysis::kClassHighDb - SoundLevelAnalysis::kClassLowDb) / SoundLevelAnalysis::kClassDb +
    1.5);
constexpr std::int64_t kMinSettleFrames =
    static_cast<std::int64_t>(SoundLevelAnalysis::kMinSettleSeconds * SoundLevelAnalysis::kSampleRate);

using FW = FrequencyWeighting::Type;
using TW = TimeWeighting::Type;

int level_class(double mean_square) {
    const double db = 10.0 * std::log10(mean_square);
    if (!(db > SoundLevelAnalysis::kClassLowDb))
        return 0;
    const double k = std::floor((db - SoundLevelAnalysis::kClassLowDb) / SoundLevelAnalysis::kClassDb + 0.5);
    return static_cast<int>(std::min(k, double(kClasses - 1)));
}

// One weighted signal through its three time weightings, with its energy,
// peak and the extremes of each time-weighted level.
template <bool kTrackMin>
void run_detectors(std::span<const double> s, std::array<TimeWeighting, 3>& detectors,
                   std::array<double, 3>& max, std::array<double, 3>& min, double& peak, double& energy) {
    TimeWeighting f = detectors[0];
    TimeWeighting sl = detectors[1];
    TimeWeighting im = detectors[2];
    double mf = max[0], ms = max[1], mi = max[2];
    double nf = min[0], ns = min[1], ni = min[2];
    double pk = peak;
    double e = 0.0;
    for (const double v : s) {
        const double q = v * v;
        e += q;
        pk = std::max(pk, std::abs(v));
        const double yf = f.step(q);
        const double ys = sl.step(q);
        const double yi = im.step(q);
        mf = std::max(mf, yf);
        ms = std::max(ms, ys);
        mi = std::max(mi, yi);
        if constexpr (kTrackMin) {
            nf = std::min(nf, yf);
            ns = std::min(ns, ys);
            ni = std::min(ni, yi);
        }
    }
    detectors = {f, sl, im};
    max = {mf, ms, mi};
    min = {nf, ns, ni};
    peak = pk;
    energy += e;
}

}  // namespace

SoundLevelAnalysis::Channel::Channel()
    : filters{FrequencyWeighting(FW::A, kSampleRate), FrequencyWeighting(FW::C, kSampleRate)},
      ring(std::size_t(kRingSlots) * 3, 0.0),
      histogram(std::size_t(kClasses), 0) {
    for (auto& row : detectors)
        row = {TimeWeighting(TW::F, kSampleRate), TimeWeighting(TW::S, kSampleRate),
               TimeWeighting(TW::I, kSampleRate)};
}

SoundLevelAnalysis::SoundLevelAnalysis() {
    for (auto& w : m_weighted)
        w.assign(kChunk, 0.0);
}

void SoundLevelAnalysis::start(int channels) {
    m_state.clear();
    m_state.resize(std::size_t(channels));
    m_run_frames = 0;
    reset();
}

void SoundLevelAnalysis::clear_measurement(Channel& c) const {
    for (auto& row : c.max)
        row.fill(0.0);
    for (auto& row : c.min)
        row.fill(kInf);
    c.peak.fill(0.0);
    c.energy.fill(0.0);
    c.slot_energy.fill(0.0);
    c.interval_energy.fill(0.0);
    std::fill(c.ring.begin(), c.ring.end(), 0.0);
    std::fill(c.histogram.begin(), c.histogram.end(), 0);
    c.overload = false;
}

void SoundLevelAnalysis::reset() {
    for (Channel& c : m_state)
        clear_measurement(c);
    m_frames = 0;
    m_slot_frames = 0;
    m_ring_pos = 0;
    m_ring_filled = 0;
    m_class_samples = 0;
}

void SoundLevelAnalysis::set_interval(int index) {
    m_interval = std::clamp(index, 0, static_cast<int>(kIntervalSeconds.size()) - 1);
    sum_interval();
}

int SoundLevelAnalysis::interval_slots() const {
    return static_cast<int>(
        std::lround(kIntervalSeconds[std::size_t(m_interval)] * kSampleRate / kSlotFrames));
}

bool SoundLevelAnalysis::process(const BlockView& block) {
    const int channels = static_cast<int>(std::min<std::size_t>(block.rows(), 2));
    if (channels == 0 || block.cols() == 0)
        return false;
    const bool restarted = channels != this->channels();
    if (restarted)
        start(channels);
    const std::size_t frames = block.cols();
    std::size_t pos = 0;
    while (pos < frames) {
        const std::size_t n =
            std::min({frames - pos, std::size_t(kChunk), std::size_t(kSlotFrames - m_slot_frames)});
        for (int ch = 0; ch < channels; ++ch)
            process_segment(m_state[std::size_t(ch)], block.row(std::size_t(ch)).subspan(pos, n),
                            kMinSettleFrames - m_run_frames);
        pos += n;
        m_frames += static_cast<std::int64_t>(n);
        m_run_frames += static_cast<std::int64_t>(n);
        m_slot_frames += static_cast<int>(n);
        if (m_slot_frames == kSlotFrames)
            close_slot();
    }
    return restarted;
}

void SoundLevelAnalysis::process_segment(Channel& c, std::span<const double> x, std::int64_t track_min_from) {
    static const double kOverloadLinear = std::pow(10.0, kOverloadDbfs / 20.0);
    if (!c.overload)
        c.overload = std::any_of(x.begin(), x.end(), [](double v) { return std::abs(v) >= kOverloadLinear; });

    const std::size_t n = x.size();
    const std::array<std::span<const double>, 3> weighted{std::span<const double>(m_weighted[0].data(), n),
                                                          std::span<const double>(m_weighted[1].data(), n),
                                                          x};
    for (int w = 0; w < 2; ++w) {
        std::span<double> out(m_weighted[std::size_t(w)].data(), n);
        std::copy(x.begin(), x.end(), out.begin());
        c.filters[std::size_t(w)].process(out);
    }
    const std::size_t split =
        static_cast<std::size_t>(std::clamp<std::int64_t>(track_min_from, 0, std::int64_t(n)));
    for (std::size_t w = 0; w < 3; ++w) {
        double energy = 0.0;
        if (split > 0)
            run_detectors<false>(weighted[w].first(split), c.detectors[w], c.max[w], c.min[w], c.peak[w],
                                 energy);
        if (split < n)
            run_detectors<true>(weighted[w].subspan(split), c.detectors[w], c.max[w], c.min[w], c.peak[w],
                                energy);
        c.energy[w] += energy;
        c.slot_energy[w] += energy;
    }
}

void SoundLevelAnalysis::close_slot() {
    const int slots = interval_slots();
    const std::size_t pos = std::size_t(m_ring_pos);
    const std::size_t leaving = std::size_t((m_ring_pos - slots + kRingSlots) % kRingSlots);
    for (Channel& c : m_state) {
        for (std::size_t w = 0; w < 3; ++w) {
            const double old = m_ring_filled >= slots ? c.ring[leaving * 3 + w] : 0.0;
            c.ring[pos * 3 + w] = c.slot_energy[w];
            c.interval_energy[w] += c.slot_energy[w] - old;
            c.slot_energy[w] = 0.0;
        }
        ++c.histogram[std::size_t(level_class(c.detectors[0][0].value()))];
    }
    ++m_class_samples;
    m_slot_frames = 0;
    m_ring_pos = (m_ring_pos + 1) % kRingSlots;
    m_ring_filled = std::min(m_ring_filled + 1, kRingSlots);
    // A running sum drifts by rounding: start it afresh once per turn.
    if (m_ring_pos == 0)
        sum_interval();
}

void SoundLevelAnalysis::sum_interval() {
    const int slots = std::min(interval_slots(), m_ring_filled);
    for (Channel& c : m_state) {
        c.interval_energy.fill(0.0);
        for (int k = 1; k <= slots; ++k) {
            const std::size_t slot = std::size_t((m_ring_pos - k + kRingSlots) % kRingSlots);
            for (std::size_t w = 0; w < 3; ++w)
                c.interval_energy[w] += c.ring[slot * 3 + w];
        }
    }
}

SoundLevelReading SoundLevelAnalysis::read() const {
    SoundLevelReading r;
    r.channels = channels();
    r.elapsed_seconds = elapsed_seconds();
    r.interval_seconds = kIntervalSeconds[std::size_t(m_interval)];
    r.offset_db = m_offset_db;
    const double offset = m_offset_db;
    const auto db = [offset](double mean_square) {
        return mean_square > 0.0 ? 10.0 * std::log10(mean_square) + offset : -kInf;
    };
    const int slots = std::min(interval_slots(), m_ring_filled);
    for (std::size_t ch = 0; ch < m_state.size(); ++ch) {
        const Channel& c = m_state[ch];
        SoundLevelChannelReading& out = r.channel[ch];
        for (std::size_t w = 0; w < 3; ++w) {
            for (std::size_t t = 0; t < 3; ++t) {
                const double now = c.detectors[w][t].value();
                out.level[w][t] = db(now);
                out.max[w][t] = db(c.max[w][t]);
                out.min[w][t] = db(std::min(c.min[w][t], now));
            }
            out.peak[w] = db(c.peak[w] * c.peak[w]);
            out.leq[w] = m_frames > 0 ? db(c.energy[w] / double(m_frames)) : -kInf;
            out.leq_interval[w] =
                slots > 0 ? db(c.interval_energy[w] / (double(slots) * kSlotFrames)) : out.leq[w];
        }
        out.lae = db(c.energy[0] / kSampleRate);
        for (std::size_t k = 0; k < kPercentiles.size(); ++k) {
            out.percentiles[k] = -kInf;
            if (m_class_samples == 0)
                continue;
            const double needed = kPercentiles[k] / 100.0 * double(m_class_samples);
            std::uint64_t above = 0;
            for (int i = kClasses - 1; i > 0; --i) {
                above += c.histogram[std::size_t(i)];
                if (double(above) >= needed) {
                    out.percentiles[k] = kClassLowDb + i * kClassDb + offset;
                    break;
                }
            }
        }
        out.overload = c.overload;
    }
    return r;
}

}  // namespace veltrane::views
