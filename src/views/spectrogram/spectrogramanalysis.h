#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/array2d.h"
#include "scales/frequencyscale.h"
#include "signal/audioproc.h"
#include "signal/frequencyresampler.h"

namespace veltrane::views {

// The spectrogram's columns: each frame's power spectrum (Hann window, real
// FFT, |X|^2 / N^2), its level in dB with the chosen weighting, normalised
// to the colour range (0 at its lower bound, 1 at its upper one), then
// interpolated onto the display rows, evenly spaced on the frequency scale.
// Frames start a quarter of the FFT size apart.
//
// Allocates when a setting changes (FFT size, rows) and when a batch holds
// more frames than any before; analysing frames of an unchanged set-up
// allocates nothing.
// Thread contract: GUI thread only (it plans FFTs).
class SpectrogramAnalysis {
public:
    static constexpr int kDefaultFftSize = 4096;
    static constexpr double kDefaultMinFreq = 20.0;
    static constexpr double kDefaultMaxFreq = 24000.0;
    static constexpr double kDefaultLevelMin = -140.0;
    static constexpr double kDefaultLevelMax = 0.0;

    SpectrogramAnalysis();

    void set_fft_size(int fft_size);
    // The rows span the lower to the higher of the two, in either order.
    void set_freq_range(double min_hz, double max_hz);
    // The scale must outlive the analysis (the scales are constants).
    void set_freq_scale(const scales::FrequencyScale& scale);
    // 0 none, 1 A, 2 B, any other value C.
    void set_weighting(int weighting);
    // Bounds in either order; equal ones span one dB above them.
    void set_level_range(double min_db, double max_db);
    void set_rows(int rows);

    int fft_size() const { return m_proc.fft_size(); }
    // Frames between the starts of two spectra.
    std::int64_t hop() const { return m_proc.fft_size() / 4; }
    int rows() const { return m_resampler.nsamples(); }

    // The columns of `count` consecutive frames, oldest first; frame(i)
    // gives frame i's fft_size() samples. rows() x count; the array is
    // reused by the next call. A non-finite level (a corrupt sample) gives
    // 0, the lowest colour.
    template <class FrameSource>
    const Array2D& process(std::size_t count, FrameSource&& frame) {
        begin(count);
        for (std::size_t i = 0; i < count; ++i)
            analyse(i, frame(i));
        return finish();
    }

    // The newest frame's power per bin, before weighting; empty until a
    // frame of the current FFT size was analysed.
    std::span<const double> newest_power() const;
    // The bins' frequencies and the weighting's dB at each.
    const std::vector<double>& frequencies() const { return *m_freq; }
    // The weighting per bin plus the level scale's offset.
    const std::vector<double>& weighting_db() const { return m_weighting_db; }
    void set_level_scale(int scale);
    int level_scale() const { return m_level_scale; }
    double level_offset_db() const;
    int weighting() const { return m_weighting; }
    const signal::Frequency_Resampler& resampler() const { return m_resampler; }

    // 10 log10(power + floor) + weighting: the floor keeps an empty bin finite.
    static constexpr double kPowerFloor = 1e-30;
    static double level_db(double power, double weighting_db);

private:
    void begin(std::size_t count);
    void analyse(std::size_t column, std::span<const double> frame);
    const Array2D& finish();

    signal::audioproc m_proc;
    signal::audioproc::Array m_freq;
    signal::Frequency_Resampler m_resampler;
    void update_weighting();

    int m_weighting = 0;
    int m_level_scale = 0;
    std::vector<double> m_weighting_db;
    double m_lo = kDefaultLevelMin;
    double m_span = kDefaultLevelMax - kDefaultLevelMin;
    bool m_has_power = false;

    std::vector<double> m_power;
    // Normalised levels of one batch, bins x frames, and on the rows.
    Array2D m_levels;
    Array2D m_out;
};

}  // namespace veltrane::views
