#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/array2d.h"
#include "signal/audioproc.h"
#include "signal/octavesmoother.h"
#include "signal/pitchestimator.h"
#include "signal/poweraverage.h"

namespace veltrane::views {

// The FFT spectrum's analysis, without Qt: each frame of N samples per
// channel is Hann-windowed into its power |X_k|^2 / N^2, the powers of a
// batch of frames are averaged over time into one power per bin and channel
// (by default exponentially, with the response time counted in frames one
// hop of N/4 apart; or linearly over the last N frames, linearly since the
// last reset, or as the maximum since the last reset: see PowerAverage), and the displayed levels follow from
// those: channel 1 in dB plus the weighting curve, or in dual-channel mode channel 2 relative to channel 1,
// bin by bin, unweighted. With them come the frequency of the first highest level and the pitch of channel
// 1's smoothed power.
//
// Memory is taken when a setting changes; process() allocates nothing once
// a batch as long as the longest before has been seen.
// Thread contract: one thread at a time (the GUI thread: it plans FFTs).
class SpectrumAnalysis {
public:
    static constexpr int kDefaultFftSize = 8192;
    static constexpr double kDefaultResponseTime = 0.025;
    static constexpr int kDefaultWeighting = 1;
    // Frames overlap by three quarters: one starts every N/4 samples.
    static constexpr double kOverlap = 0.75;
    static constexpr std::size_t kKernelLength = 8192;
    // Added to every power before the logarithm: silence reads -300 dB.
    static constexpr double kPowerFloor = 1e-30;
    // The pitch estimate names a pitch only when its fundamental's bin
    // reaches this level (dB FS, unweighted).
    static constexpr double kPitchMinDb = -100.0;

    SpectrumAnalysis();

    // Each of these that changes the bins (the size, the frequency range)
    // starts the smoothing afresh.
    void set_fft_size(int fft_size);
    // The highest frequency of interest: the bins stay those of the whole
    // band, but a new range starts the smoothing afresh.
    void set_max_frequency(double hz);
    void set_response_time(double seconds);
    // 0 none, 1 A, 2 B, any other value C.
    void set_weighting(int weighting);
    void set_dual_channels(bool enabled);
    // Added to every level of a single channel: the level scale's offset
    // (a difference of channels has none).
    void set_level_offset_db(double offset_db) { m_level_offset_db = offset_db; }
    double level_offset_db() const { return m_level_offset_db; }

    // The averaging over time and, for the linear mode, its count of frames.
    // Starts afresh.
    void set_averaging(signal::PowerAverage::Mode mode, int count);
    // Fractional-octave smoothing of what is shown (0 for none): the levels
    // come from the averaged powers smoothed over `fraction` of an octave
    // around each bin; power(), the pitch and the read-outs stay unsmoothed.
    void set_octave_smoothing(double fraction);
    double octave_smoothing() const { return m_smoothing_fraction; }
    // Forgets the smoothed powers.
    void reset();

    int fft_size() const { return m_fft_size; }
    // Samples between the starts of consecutive frames.
    std::int64_t hop() const { return m_hop; }
    double response_time() const { return m_response_time; }
    int weighting() const { return m_weighting; }
    bool dual_channels() const { return m_dual_channels; }
    signal::PowerAverage::Mode averaging() const { return m_average1.mode(); }
    int average_count() const { return m_average1.count(); }
    // Frames in channel 1's average (for the modes other than exponential).
    std::size_t averaged_frames() const { return m_average1.averaged(); }
    // The smoothing factor per frame.
    double alpha() const { return m_alpha; }
    // Bin frequencies in Hz (N/2 + 1, from 0).
    const std::vector<double>& frequencies() const { return *m_freq; }
    // The weighting in dB at each bin (zeros for none).
    const std::vector<double>& weighting_curve() const { return m_weighting_curve; }

    // Analyses a batch of frames, oldest first, each channels x N (channel
    // 1 first), and smooths them into the results. A frame of one channel
    // leaves channel 2 to decay; an empty batch changes nothing.
    void process(std::span<const BlockView> frames);

    // The smoothed power per bin of channel 0 or 1.
    const std::vector<double>& power(std::size_t channel) const { return channel == 0 ? m_power1 : m_power2; }
    // The levels in dB as displayed after the last batch, one per bin.
    const std::vector<double>& levels() const { return m_levels; }
    // Whether the last batch showed channel 2 relative to channel 1.
    bool showed_difference() const { return m_showed_difference; }
    // The frequency of the first highest level, in Hz.
    double peak_frequency() const { return m_peak_frequency; }
    // The pitch of channel 1's smoothed power in Hz, or NaN.
    double pitch() const { return m_pitch; }

private:
    void update_smoothing();
    void update_weighting();
    // One frame's power into column i of `into` (bins x frames).
    void analyse(std::span<const double> samples, Array2D& into, std::size_t i, std::size_t frames);
    // The levels, peak frequency and pitch from the averaged powers.
    void finish(bool two_channels);

    signal::audioproc m_proc;
    signal::PitchEstimator m_pitch_estimator;
    int m_fft_size = kDefaultFftSize;
    double m_response_time = kDefaultResponseTime;
    int m_weighting = kDefaultWeighting;
    bool m_dual_channels = false;
    double m_level_offset_db = 0.0;
    std::int64_t m_hop = kDefaultFftSize / 4;
    double m_alpha = 1.0;
    std::vector<double> m_kernel;
    signal::audioproc::Array m_freq;
    signal::OctaveSmoother m_octave_smoother;
    double m_smoothing_fraction = 0.0;
    std::vector<double> m_shown1;
    std::vector<double> m_shown2;
    signal::PowerAverage m_average1;
    signal::PowerAverage m_average2;
    std::vector<double> m_weighting_curve;

    std::vector<double> m_power1;
    std::vector<double> m_power2;
    std::vector<double> m_levels;
    bool m_showed_difference = false;
    double m_peak_frequency = 0.0;
    double m_pitch = 0.0;

    // Per-batch work arrays (bins x frames), kept to avoid reallocating.
    Array2D m_spectra1;
    Array2D m_spectra2;
    std::vector<double> m_column;
    std::vector<double> m_smoothed;
};

}  // namespace veltrane::views
