#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/array2d.h"
#include "signal/filtertable.h"
#include "views/slm/frequencyweighting.h"
#include "views/slm/timeweighting.h"

namespace veltrane::views {

// Levels by frequency weighting (index static_cast<int>(FrequencyWeighting::
// Type): A, C, Z) and time weighting (static_cast<int>(TimeWeighting::Type):
// F, S, I).
using LevelGrid = std::array<std::array<double, 3>, 3>;

// What one channel of the sound level meter reads. Every level is in dB FS
// (the mean square of a full-scale sine reads -3.01 dB) plus the analysis'
// offset; a quantity with nothing measured yet, or silence, reads -infinity.
struct SoundLevelChannelReading {
    LevelGrid level{};  // the time-weighted levels now (LAF, LAS, LAI, LCF, ...)
    LevelGrid max{};    // their maximum since reset
    LevelGrid min{};    // their minimum since reset
    // Peak of the absolute instantaneous weighted signal since reset
    // (LApeak, LCpeak, LZpeak).
    std::array<double, 3> peak{};
    std::array<double, 3> leq{};           // since reset (LAeq, LCeq, LZeq)
    std::array<double, 3> leq_interval{};  // over the sliding interval
    double lae = 0.0;                      // sound exposure level since reset (1 s reference)
    // L1, L10, L50, L90, L95: the LAF level exceeded for that per cent of
    // the time since reset (LAF sampled every 100 ms, 0.1 dB classes).
    std::array<double, 5> percentiles{};
    bool overload = false;   // a sample at or above -0.1 dB FS since reset
    double offset_db = 0.0;  // added to every level above (the calibration)
};

struct SoundLevelReading {
    std::array<SoundLevelChannelReading, 2> channel{};
    int channels = 0;
    double elapsed_seconds = 0.0;   // since reset
    double interval_seconds = 0.0;  // the sliding interval of leq_interval
};

// The measurement core of the sound level meter at 48 kHz: per channel (1
// or 2) every frequency weighting through every time weighting, their
// maxima and minima, peaks, Leq since reset and over a sliding interval,
// LAE, the statistical levels of LAF and an overload latch, all from the
// same samples.
//
// Reset clears what is measured since reset but lets the weighting filters
// and time weightings run on, as the sound does: the levels now stay
// continuous and a minimum is meaningful right after a reset. Minima ignore
// the first kMinSettleSeconds after the analysis starts (or its channel
// count changes), while the time weightings rise from silence.
//
// The sliding Leq sums whole 100 ms slots from a ring (so it moves in
// 100 ms steps); until the first slot is complete it reads the Leq since
// reset. The ring holds the longest interval, so changing the interval
// keeps the history.
//
// Allocation happens in construction and when the channel count changes;
// process, reset and the settings allocate nothing.
// Thread contract: one thread at a time (the GUI thread).
class SoundLevelAnalysis {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kSlotFrames = kSampleRate / 10;
    static constexpr std::array<double, 5> kIntervalSeconds{1.0, 10.0, 60.0, 300.0, 900.0};
    static constexpr int kDefaultInterval = 2;
    static constexpr std::array<double, 5> kPercentiles{1.0, 10.0, 50.0, 90.0, 95.0};
    static constexpr double kOverloadDbfs = -0.1;
    static constexpr double kMinSettleSeconds = 5.0;
    // Statistical classes: 0.1 dB wide, centred on multiples of 0.1 dB from
    // kClassLowDb (everything lower, silence included, counts in the lowest
    // class and reads -infinity) to kClassHighDb (higher counts there).
    static constexpr double kClassDb = 0.1;
    static constexpr double kClassLowDb = -200.0;
    static constexpr double kClassHighDb = 50.0;

    SoundLevelAnalysis();

    // One block, channels x frames (1 or 2 channels are measured; more are
    // ignored). A change of channel count starts the analysis anew and
    // returns true.
    bool process(const BlockView& block);
    // Starts what is measured since reset anew.
    void reset();

    // An index into kIntervalSeconds (clamped).
    void set_interval(int index);
    int interval() const { return m_interval; }
    // Added to every level of a channel (0 or 1): its calibration. The
    // overload stays a matter of full scale.
    void set_offset_db(std::size_t channel, double offset_db) { m_offset_db.at(channel) = offset_db; }
    double offset_db(std::size_t channel) const { return m_offset_db.at(channel); }

    SoundLevelReading read() const;
    int channels() const { return static_cast<int>(m_state.size()); }
    double elapsed_seconds() const { return static_cast<double>(m_frames) / kSampleRate; }

private:
    using Pair = std::array<double, 2>;  // one value per channel
    // One frequency weighting of both channels side by side, so the sample
    // loop runs the two channels in the lanes of one vector.
    struct Weighted {
        std::array<Pair, 3> mean{};  // the F, S and I averages
        Pair hold{};                 // the I hold: what I reads
        std::array<Pair, 3> max{};   // mean squares, F, S, I
        std::array<Pair, 3> min{};
        Pair peak{};
        Pair energy{};  // sums of squares since reset
        Pair slot_energy{};
        Pair interval_energy{};
    };
    struct Channel {
        Channel();
        std::array<double, 12> filter_state{};  // A's sections, then C's
        std::vector<double> ring;               // 3 energies per slot
        std::vector<std::uint64_t> histogram;
        bool overload = false;
    };

    void start(int channels);
    void process_segment(const BlockView& block, std::size_t from, std::size_t n,
                         std::int64_t track_min_from);
    void close_slot();
    void sum_interval();
    int interval_slots() const;
    double laf(std::size_t channel) const { return m_weighted[0].mean[0][channel]; }

    // A's three sections and C's two plus a pass-through: one bank of two
    // equal cascades.
    std::array<signal::Section, 6> m_bank{};
    std::array<TimeWeighting::Coefficients, 3> m_time{};
    std::array<Weighted, 3> m_weighted{};
    std::vector<Channel> m_state;
    std::array<std::array<std::vector<double>, 2>, 2> m_filtered;  // [channel][A, C] of one segment
    std::vector<double> m_zeros;                                   // the second lane of one channel
    int m_interval = kDefaultInterval;
    std::array<double, 2> m_offset_db{};
    std::int64_t m_frames = 0;      // since reset
    std::int64_t m_run_frames = 0;  // since start
    int m_slot_frames = 0;          // into the current slot
    int m_ring_pos = 0;             // the next slot to write
    int m_ring_filled = 0;          // complete slots since reset, up to the ring's size
    std::uint64_t m_class_samples = 0;
};

}  // namespace veltrane::views
