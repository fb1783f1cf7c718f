/*
 * Turns batches of overlapping frames from one or two channels into averaged per-bin powers and
 * displayed levels. Settings that change the bins or the averaging call reset(), which rebuilds
 * the frequency table from the processor and zeroes both powers. It also reconfigures the
 * averages, the octave smoother, the weighting curve and the smoothing constants. process() either
 * feeds each frame's power to the PowerAverage objects or, in exponential mode, gathers a bins ×
 * frames array and smooths it in one call. Both paths end in finish(), which derives the levels,
 * the peak frequency and the pitch.
 */
#include "views/spectrum/spectrumanalysis.h"

#include <cmath>

#include "core/constants.h"
#include "extensions/expsmoothingconv.h"
#include "signal/decibel.h"
#include "signal/firstmax.h"

namespace veltrane::views {

namespace {
constexpr double kDefaultMaxFrequency = 20000.0;
}  // namespace

SpectrumAnalysis::SpectrumAnalysis() {
    // The processor's range and size must be set before reset() reads its frequency table.
    m_proc.set_maxfreq(kDefaultMaxFrequency);
    m_proc.set_fftsize(kDefaultFftSize);
    reset();
}

void SpectrumAnalysis::set_fft_size(int fft_size) {
    m_proc.set_fftsize(fft_size);
    // m_fft_size must be current before reset(), because the smoother's bin spacing and the hop
    // are computed from it.
    m_fft_size = fft_size;
    reset();
}

void SpectrumAnalysis::set_max_frequency(double hz) {
    m_proc.set_maxfreq(hz);
    reset();
}

void SpectrumAnalysis::reset() {
    m_freq = m_proc.get_freq_scale();
    m_power1.assign(m_freq->size(), 0.0);
    m_power2.assign(m_freq->size(), 0.0);
    m_average1.configure(m_freq->size(), m_average1.mode(), m_average1.count());
    // Channel 2's average takes channel 1's mode and count, so set_averaging only needs to
    // configure m_average1.
    m_average2.configure(m_freq->size(), m_average1.mode(), m_average1.count());
    m_octave_smoother.configure(m_freq->size(), static_cast<double>(SAMPLING_RATE) / m_fft_size,
                                m_smoothing_fraction);
    update_weighting();
    update_smoothing();
}

void SpectrumAnalysis::set_response_time(double seconds) {
    m_response_time = seconds;
    update_smoothing();
}

void SpectrumAnalysis::update_smoothing() {
    // The hop is N/4 samples: 8192 points give 2048.
    m_hop = static_cast<std::int64_t>(m_fft_size * (1.0 - kOverlap));
    // The response time expressed in frames (seconds × rate / hop), from which the per-frame
    // smoothing factor follows.
    const double n = m_response_time * SAMPLING_RATE / static_cast<double>(m_hop);
    m_alpha = extensions::response_alpha(n);
    m_kernel = extensions::exp_smoothing_kernel(m_alpha, kKernelLength);
}

void SpectrumAnalysis::set_weighting(int weighting) {
    m_weighting = weighting;
    update_weighting();
}

void SpectrumAnalysis::update_weighting() {
    // With no weighting, the curve is all zeros, so finish() can add it unconditionally.
    if (m_weighting == 0) {
        m_weighting_curve.assign(m_freq->size(), 0.0);
        return;
    }
    const auto curves = m_proc.get_freq_weighting();
    // The selected curve is copied: 1 picks A, 2 picks B, and any other nonzero value picks C.
    m_weighting_curve = *(m_weighting == 1 ? curves.A : m_weighting == 2 ? curves.B : curves.C);
}

void SpectrumAnalysis::set_dual_channels(bool enabled) {
    m_dual_channels = enabled;
}

void SpectrumAnalysis::set_octave_smoothing(double fraction) {
    // NaN, infinite, zero or negative fractions all mean no smoothing. The powers are kept; only
    // what is shown changes.
    m_smoothing_fraction = std::isfinite(fraction) && fraction > 0.0 ? fraction : 0.0;
    m_octave_smoother.configure(m_freq->size(), static_cast<double>(SAMPLING_RATE) / m_fft_size,
                                m_smoothing_fraction);
}

void SpectrumAnalysis::set_averaging(signal::PowerAverage::Mode mode, int count) {
    // Only channel 1's average is set here; reset() copies its mode and count to channel 2 and
    // sizes both.
    m_average1.configure(m_freq->size(), mode, count);
    reset();
}

void SpectrumAnalysis::analyse(std::span<const double> samples, Array2D& into, std::size_t i,
                               std::size_t frames) {
    const std::size_t bins = m_freq->size();
    // With a single frame the column is the whole array, written in place.
    if (frames == 1) {
        m_proc.analyzelive(samples, std::span<double>(into.data(), bins));
        return;
    }
    // With more than one frame, the power goes through the work column into column i.
    m_proc.analyzelive(samples, m_column);
    for (std::size_t k = 0; k < bins; ++k)
        into(k, i) = m_column[k];
}

void SpectrumAnalysis::process(std::span<const BlockView> frames) {
    if (frames.empty())
        return;
    const std::size_t bins = m_freq->size();
    const std::size_t count = frames.size();
    m_column.resize(bins);
    bool two_channels = false;
    if (m_average1.mode() != signal::PowerAverage::Mode::Exponential) {
        // Frame by frame into the averages, no batch array needed.
        bool second_added = false;
        for (const BlockView& frame : frames) {
            // After the loop, two_channels describes the last frame of the batch.
            two_channels = frame.rows() > 1;
            m_proc.analyzelive(frame.row(0), m_column);
            m_average1.add(m_column);
            if (m_dual_channels && two_channels) {
                m_proc.analyzelive(frame.row(1), m_column);
                m_average2.add(m_column);
                second_added = true;
            }
        }
        m_average1.read(m_power1);
        // If no frame had a second channel, m_power2 keeps its previous reading.
        if (second_added)
            m_average2.read(m_power2);
        finish(two_channels);
        return;
    }
    // Exponential mode fills one column per frame, then smooths the whole batch in a single call.
    m_spectra1.resize(bins, count);
    bool second_analysed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const BlockView& frame = frames[i];
        two_channels = frame.rows() > 1;
        analyse(frame.row(0), m_spectra1, i, count);
        if (m_dual_channels && two_channels) {
            if (!second_analysed)
                m_spectra2.resize(bins, count);  // zeros: a frame of one channel adds nothing
            second_analysed = true;
            analyse(frame.row(1), m_spectra2, i, count);
        }
    }

    m_smoothed.resize(bins);
    // Smooths the batch's columns onward from the previous powers into m_smoothed. The swap makes
    // the result the new power and keeps the old vector as the next work array.
    extensions::exp_smoothed_value_rows(m_kernel, m_alpha, m_spectra1, m_power1, m_smoothed);
    m_power1.swap(m_smoothed);
    if (second_analysed) {
        extensions::exp_smoothed_value_rows(m_kernel, m_alpha, m_spectra2, m_power2, m_smoothed);
        m_power2.swap(m_smoothed);
    } else {
        // Fed only zeros, the smoother just decays: the same numbers as the
        // kernel gives (alpha * 0 + previous * (1 - alpha)^n), at no cost.
        const double decay = std::pow(1.0 - m_alpha, static_cast<double>(count));
        for (double& v : m_power2)
            v *= decay;
    }
    finish(two_channels);
}

void SpectrumAnalysis::finish(bool two_channels) {
    const std::size_t bins = m_freq->size();
    m_levels.resize(bins);
    // The difference is shown only when dual mode is on and the last frame had a second channel.
    m_showed_difference = m_dual_channels && two_channels;
    // What is shown: the powers, smoothed across frequency when asked.
    const bool smoothed = m_smoothing_fraction > 0.0;
    if (smoothed) {
        m_shown1.resize(bins);
        m_octave_smoother.apply(m_power1, m_shown1);
        if (m_showed_difference) {
            m_shown2.resize(bins);
            m_octave_smoother.apply(m_power2, m_shown2);
        }
    }
    const std::vector<double>& shown1 = smoothed ? m_shown1 : m_power1;
    const std::vector<double>& shown2 = smoothed ? m_shown2 : m_power2;
    if (m_showed_difference) {
        // 10 log10(p2 + floor) - 10 log10(p1 + floor), with one logarithm.
        for (std::size_t k = 0; k < bins; ++k)
            m_levels[k] = (shown2[k] + kPowerFloor) / (shown1[k] + kPowerFloor);
        signal::power_to_db(m_levels, 0.0, m_levels);
    } else {
        // A single channel gets floored dB, then the weighting and the level-scale offset per bin.
        signal::power_to_db(shown1, kPowerFloor, m_levels);
        for (std::size_t k = 0; k < bins; ++k)
            m_levels[k] += m_weighting_curve[k] + m_level_offset_db;
    }

    // The peak is found on the displayed levels, so weighting, octave smoothing or difference mode
    // can move it.
    m_peak_frequency = (*m_freq)[signal::first_max_index(m_levels)];
    // The pitch uses channel 1's averaged power, not smoothed across frequency; kPitchMinDb
    // becomes the power threshold 1e-10.
    m_pitch = m_pitch_estimator.estimate(m_power1, static_cast<double>(SAMPLING_RATE) / m_fft_size,
                                         std::pow(10.0, kPitchMinDb / 10.0));
}

}  // namespace veltrane::views
