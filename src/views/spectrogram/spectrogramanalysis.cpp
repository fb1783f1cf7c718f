/*
 * Turns frames of audio into normalised spectrogram columns. process runs begin to size a
 * bins-by-frames array, then analyse on each frame to get its power, add the weighting plus the
 * level-scale offset and scale the result into the colour range. finish then resamples the columns
 * onto the display rows. Each setting change recomputes only what depends on it.
 */
#include "views/spectrogram/spectrogramanalysis.h"

#include <algorithm>
#include <cmath>

#include "scales/linearscale.h"
#include "scales/melscale.h"
#include "views/common/levelscale.h"
#include "views/common/weightingcurve.h"

namespace veltrane::views {

SpectrogramAnalysis::SpectrogramAnalysis() : m_resampler(scales::Linear) {
    m_proc.set_maxfreq(kDefaultMaxFreq);
    set_fft_size(kDefaultFftSize);
    m_resampler.setfreqscale(scales::Mel);
    m_resampler.setfreqrange(kDefaultMinFreq, kDefaultMaxFreq);
}

void SpectrogramAnalysis::set_fft_size(int fft_size) {
    // The m_freq test lets the first call, from the constructor, go through even if the processor
    // already has this size.
    if (fft_size == m_proc.fft_size() && m_freq)
        return;
    m_proc.set_fftsize(fft_size);
    m_freq = m_proc.get_freq_scale();
    // Must follow set_fftsize, because the weighting curve and the level offset both depend on the
    // new size.
    update_weighting();
    m_resampler.setfreq(*m_freq);
    m_power.assign(m_freq->size(), 0.0);
    // The old power bins no longer match, so newest_power reads empty until the next frame.
    m_has_power = false;
}

void SpectrogramAnalysis::set_freq_range(double min_hz, double max_hz) {
    m_resampler.setfreqrange(std::min(min_hz, max_hz), std::max(min_hz, max_hz));
}

void SpectrogramAnalysis::set_freq_scale(const scales::FrequencyScale& scale) {
    m_resampler.setfreqscale(scale);
}

void SpectrogramAnalysis::set_weighting(int weighting) {
    m_weighting = weighting;
    update_weighting();
}

void SpectrogramAnalysis::set_level_scale(int scale) {
    m_level_scale = scale;
    update_weighting();
}

double SpectrogramAnalysis::level_offset_db() const {
    return level_scale_offset_db(m_level_scale, m_proc.fft_size());
}

void SpectrogramAnalysis::update_weighting() {
    m_weighting_db = weighting_curve(m_proc, m_weighting);
    const double offset = level_offset_db();
    for (double& w : m_weighting_db)
        w += offset;
}

void SpectrogramAnalysis::set_level_range(double min_db, double max_db) {
    // For example, (-60, -60) gives lo -60 and span 1, so a -60 dB level maps to 0 and -59 dB maps
    // to 1.
    m_lo = std::min(min_db, max_db);
    const double hi = std::max(min_db, max_db);
    // Equal bounds would divide by zero.
    m_span = hi > m_lo ? hi - m_lo : 1.0;
}

void SpectrogramAnalysis::set_rows(int rows) {
    m_resampler.setnsamples(rows);
}

double SpectrogramAnalysis::level_db(double power, double weighting_db) {
    return 10.0 * std::log10(power + kPowerFloor) + weighting_db;
}

std::span<const double> SpectrogramAnalysis::newest_power() const {
    if (!m_has_power)
        return {};
    return m_power;
}

void SpectrogramAnalysis::begin(std::size_t count) {
    m_levels.resize(m_power.size(), count);
}

void SpectrogramAnalysis::analyse(std::size_t column, std::span<const double> frame) {
    m_proc.analyzelive(frame, m_power);
    m_has_power = true;
    const std::size_t bins = m_power.size();
    for (std::size_t k = 0; k < bins; ++k) {
        // With the defaults lo -140 and span 140, a -70 dB level gives (-70 + 140) / 140 = 0.5.
        const double v = (level_db(m_power[k], m_weighting_db[k]) - m_lo) / m_span;
        // A non-finite level would spread through the interpolations.
        m_levels(k, column) = std::isfinite(v) ? v : 0.0;
    }
}

const Array2D& SpectrogramAnalysis::finish() {
    // The resampler maps the bins onto the rows in m_out, which the next batch overwrites.
    m_resampler.push(m_levels, m_out);
    return m_out;
}

}  // namespace veltrane::views
