/*
 * Drives the rolling spectrogram of the first channel. Each batch of new audio in the shared ring
 * buffer is cut into FFT frames a quarter of the FFT size apart and handed to the analysis, which
 * returns levels on the screen's rows. Those columns are then resampled in time from the spectrum
 * rate to the screen's pixel rate, coloured and pushed to the image with the time of the newest
 * frame. The settings declared in the constructor route each control's value to a setter that
 * keeps the image and the analysis in step. m_old_index is the read position: set_buffer places it
 * at the buffer's current offset, and handle_new_data advances it by whole hops only.
 */
#include "views/spectrogram/spectrogramwidget.h"

#include <spdlog/logger.h>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "audio/audiobuffer.h"
#include "audio/calibration.h"
#include "core/constants.h"
#include "core/csvwriter.h"
#include "core/log.h"
#include "plotting/spectrogramdata.h"
#include "scales/scalelist.h"
#include "views/common/exportlevels.h"
#include "views/common/levelscale.h"
#include "views/common/settingsrows.h"
#include "views/common/weightingcurve.h"

namespace veltrane::views {

namespace {

// Each FFT frame starts a quarter of its length after the previous one.
constexpr signal::Fraction kOverlap{3, 4};
constexpr double kOverlapDouble = 0.75;

// Samples between frame starts, matching kOverlap: an FFT size of 4096 gives 1024.
std::int64_t hop_frames(int fft_size) {
    return fft_size / 4;
}

constexpr int kDefaultFftIndex = 7;    // 4096 points
constexpr int kDefaultScaleIndex = 2;  // Mel
// Bounds of both frequency spin boxes, in Hz.
constexpr int kMinFreq = 20;
constexpr int kMaxFreq = 24000;

}  // namespace

Spectrogram_Widget::Spectrogram_Widget(QObject* parent)
    : docks::AudioWidget(parent),
      PlotZoneImage(new ImagePlot(this)),
      m_settings(new ViewSettings(QStringLiteral("Spectrogram settings"),
                                  logging::get("spectrogram_settings"), this)) {
    PlotZoneImage->setfreqscale(scales::Mel);
    // Seconds between consecutive spectra, N/4 samples over the rate; with 4096 points that is
    // 1024 / SAMPLING_RATE.
    m_dT_s = fft_size() * (1.0 - kOverlapDouble) / SAMPLING_RATE;
    PlotZoneImage->setfreqrange(m_minfreq, m_maxfreq);
    PlotZoneImage->setspecrange(m_spec_min, m_spec_max);
    PlotZoneImage->setweighting(m_analysis.weighting());
    PlotZoneImage->settimerange(m_timerange_s, m_dT_s);
    update_jitter();
    // Spectra per millisecond as an exact fraction, rate / N / (1/4) / 1000; handle_new_data pairs
    // it with screen_rate() to set the time resampler's ratio.
    sfft_rate_frac = signal::Fraction(SAMPLING_RATE, fft_size()) / (1 - kOverlap) / 1000;

    using S = Setting;
    // Each entry gives the stored key, label, object name, range or choices and default; applies()
    // routes a changed value to the matching setter below.
    m_settings->declare({
        S::real(QStringLiteral("timeRange"), QStringLiteral("Time range:"),
                QStringLiteral("doubleSpinBox_timerange"), 0.1, 1000.0, kDefaultTimerange, 1,
                QStringLiteral(" s"))
            .applies([this](double v) { set_timerange(v); }),
        S::choice(QStringLiteral("fftSize"), QStringLiteral("FFT Size:"), QStringLiteral("comboBox_fftsize"),
                  fft_size_choices(), kDefaultFftIndex)
            .applies([this](int index) { set_fft_size(fft_size_for_index(index)); })
            .logs(&log_fft_size_changed),
        S::choice(QStringLiteral("freqScale"), QStringLiteral("Frequency scale:"),
                  QStringLiteral("comboBox_freqscale"), scale_choices(), kDefaultScaleIndex)
            .applies([this](int index) { set_freq_scale(scales::scaleAt(index)); })
            .logs([](spdlog::logger& log, int index) {
                log.info("freq_scale slot {} {}", index, scales::scaleAt(index).name());
            }),
        S::integer(QStringLiteral("freqMin"), QStringLiteral("Min frequency:"),
                   QStringLiteral("spinBox_minfreq"), kMinFreq, kMaxFreq, static_cast<int>(kDefaultMinFreq),
                   QStringLiteral(" Hz"), 10)
            .applies([this](int f) { set_min_freq(f); }),
        S::integer(QStringLiteral("freqMax"), QStringLiteral("Max frequency:"),
                   QStringLiteral("spinBox_maxfreq"), kMinFreq, kMaxFreq, static_cast<int>(kDefaultMaxFreq),
                   QStringLiteral(" Hz"), 1000)
            .applies([this](int f) { set_max_freq(f); }),
        S::db(QStringLiteral("colorMin"), QStringLiteral("Min color:"), QStringLiteral("spinBox_specmin"),
              static_cast<int>(kDefaultSpecMin))
            .applies([this](int v) { set_level_min(v); }),
        S::db(QStringLiteral("colorMax"), QStringLiteral("Max color:"), QStringLiteral("spinBox_specmax"),
              static_cast<int>(kDefaultSpecMax))
            .applies([this](int v) { set_level_max(v); }),
        S::choice(QStringLiteral("weighting"), QStringLiteral("Middle-ear weighting:"),
                  QStringLiteral("weighting"), weighting_choices(), 0)
            .applies([this](int k) { set_weighting(k); }),
        // New docks read a sine's RMS; docks from before keep the power
        // scale (see restoreState).
        S::choice(QStringLiteral("levelScale"), QStringLiteral("Level scale:"),
                  QStringLiteral("spectrogram_level_scale"), level_scale_choices(), kAmplitudeScale)
            .applies([this](int scale) {
                m_analysis.set_level_scale(scale);
                PlotZoneImage->set_level_scale(scale);
            }),
    });
    // Puts the analysis and the image on the declared default scale from the start; restoreState
    // may later move both to the power scale.
    m_analysis.set_level_scale(kAmplitudeScale);
    PlotZoneImage->set_level_scale(kAmplitudeScale);
}

QObject* Spectrogram_Widget::view_model() {
    return PlotZoneImage->view_model();
}

void Spectrogram_Widget::set_buffer(audio::AudioBuffer* buffer) {
    audiobuffer = buffer;
    // Reading starts at the buffer's current offset, so only audio arriving from now on is
    // analysed; a null buffer makes handle_new_data return at once.
    m_old_index = buffer ? buffer->ringbuffer.offset() : 0;
}

void Spectrogram_Widget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
}

void Spectrogram_Widget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
    // Settings of a build without the choice were taken on the power scale.
    if (!settings.contains(QStringLiteral("levelScale")))
        m_settings->set(QStringLiteral("levelScale"), kPowerScale);
}

void Spectrogram_Widget::pause() {
    PlotZoneImage->pause();
}

void Spectrogram_Widget::restart() {
    mustRestart = true;
}

std::string Spectrogram_Widget::export_csv() const {
    CsvWriter csv({"frequency_hz", "level_db"});
    const std::vector<double>& freq = m_analysis.frequencies();
    const std::vector<double>& w = m_analysis.weighting_db();
    const std::span<const double> power = m_analysis.newest_power();
    // Before the first spectrum, or a new FFT size before its first one.
    if (power.size() != freq.size() || w.size() != freq.size())
        return csv.text();
    const int weighting = m_analysis.weighting();
    // One calibration offset, that of channel 0, shifts every row.
    const double offset = audio::Calibration::instance().offset_db(0);
    for (std::size_t k = 0; k < freq.size(); ++k) {
        // Each level is built from the bin's power and weighting in dB, passed through
        // unfloored_level against the floor that kPowerFloor reaches at this bin under the current
        // weighting plus the level offset, then calibrated.
        csv << freq[k]
            << unfloored_level(SpectrogramAnalysis::level_db(power[k], w[k]),
                               spectrum_floor_db(SpectrogramAnalysis::kPowerFloor, weighting, freq[k]) +
                                   m_analysis.level_offset_db()) +
                   offset;
        csv.end_row();
    }
    return csv.text();
}

docks::ExportInfo Spectrogram_Widget::export_info() const {
    // The FFT size now analysed; frame_step is its quarter and the resolution is rate / N, so 4096
    // points give a 1024-sample step.
    const int n = fft_size();
    return {
        {QStringLiteral("view"), QStringLiteral("2D Spectrogram")},
        {QStringLiteral("level_reference"), level_reference(1, weighting_letter(m_analysis.weighting()))},
        {QStringLiteral("level"),
         QStringLiteral("channel 1, newest frame, ") + level_scale_description(m_analysis.level_scale())},
        {QStringLiteral("level_scale"), level_scale_choices().value(m_analysis.level_scale())},
        {QStringLiteral("weighting"), weighting_name(m_analysis.weighting())},
        {QStringLiteral("fft_size"), n},
        {QStringLiteral("window"), QStringLiteral("Hann")},
        {QStringLiteral("frame_step"), static_cast<double>(hop_frames(n))},
        {QStringLiteral("averaging"), QStringLiteral("none")},
        {QStringLiteral("frequency_resolution_hz"), static_cast<double>(SAMPLING_RATE) / n},
        {QStringLiteral("time_range_s"), m_timerange_s},
    };
}

void Spectrogram_Widget::canvasUpdate() {
    PlotZoneImage->draw();
}

QDialog* Spectrogram_Widget::settings_dialog() {
    // Parented to the dock's widget rather than to this QObject, since a dialog's parent must be a
    // QWidget; qobject_cast yields null when the parent is not one.
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

void Spectrogram_Widget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

double Spectrogram_Widget::jitter_s() const {
    // Two capture blocks plus one hop, in seconds: with 4096 points that is (2 × FRAMES_PER_BUFFER
    // + 1024) / SAMPLING_RATE.
    return (2.0 * FRAMES_PER_BUFFER + static_cast<double>(hop_frames(fft_size()))) / SAMPLING_RATE;
}

void Spectrogram_Widget::update_jitter() {
    // The newest spectrum ends at least one hop before the newest audio, so
    // the image is read one hop behind the clock; the margin covers the
    // rest of the irregularity (a capture block, a display tick, a hop).
    PlotZoneImage->set_jitter(jitter_s(), static_cast<double>(hop_frames(fft_size())) / SAMPLING_RATE);
}

signal::Fraction Spectrogram_Widget::screen_rate() const {
    // Screen columns per millisecond of the time range. Both terms are at least 1, so a zero-width
    // screen or a 0.0005 s range (truncated to 0 ms) still gives a usable fraction.
    const int width = std::max(PlotZoneImage->spectrogram_screen_width(), 1);
    const auto ms = std::max<std::int64_t>(static_cast<std::int64_t>(m_timerange_s * 1000), 1);
    return {width, ms};
}

void Spectrogram_Widget::set_min_freq(double f) {
    // Both bounds go to the image and the analysis together, so their frequency axes match.
    m_minfreq = f;
    PlotZoneImage->setfreqrange(m_minfreq, m_maxfreq);
    m_analysis.set_freq_range(m_minfreq, m_maxfreq);
}

void Spectrogram_Widget::set_max_freq(double f) {
    m_maxfreq = f;
    PlotZoneImage->setfreqrange(m_minfreq, m_maxfreq);
    m_analysis.set_freq_range(m_minfreq, m_maxfreq);
}

void Spectrogram_Widget::set_freq_scale(const scales::FrequencyScale& scale) {
    PlotZoneImage->setfreqscale(scale);
    m_analysis.set_freq_scale(scale);
}

void Spectrogram_Widget::set_fft_size(int n) {
    // The analysis goes first: fft_size(), read by update_jitter, comes from it. The time range is
    // kept; only the spacing of spectra changes.
    m_analysis.set_fft_size(n);
    m_dT_s = n * 0.25 / SAMPLING_RATE;
    PlotZoneImage->settimerange(m_timerange_s, m_dT_s);
    // The same spectra-per-millisecond fraction as in the constructor, now for n.
    sfft_rate_frac = signal::Fraction(SAMPLING_RATE, n) / (1 - kOverlap) / 1000;
    update_jitter();
}

void Spectrogram_Widget::set_level_min(double v) {
    m_spec_min = v;
    PlotZoneImage->setspecrange(m_spec_min, m_spec_max);
    m_analysis.set_level_range(m_spec_min, m_spec_max);
}

void Spectrogram_Widget::set_level_max(double v) {
    m_spec_max = v;
    PlotZoneImage->setspecrange(m_spec_min, m_spec_max);
    m_analysis.set_level_range(m_spec_min, m_spec_max);
}

void Spectrogram_Widget::set_weighting(int k) {
    PlotZoneImage->setweighting(k);
    m_analysis.set_weighting(k);
}

void Spectrogram_Widget::set_timerange(double value) {
    // Only the image is told; screen_rate() reads m_timerange_s on the next batch.
    m_timerange_s = value;
    PlotZoneImage->settimerange(value, m_dT_s);
}

void Spectrogram_Widget::handle_new_data(const Array2D& /*block*/) {
    if (!audiobuffer)
        return;
    const std::int64_t index = audiobuffer->ringbuffer.offset();
    const std::int64_t available = index - m_old_index;
    // The read position lies ahead of the buffer's offset, so the widget takes the current offset
    // and draws nothing until the next call.
    if (available < 0) {
        m_old_index = index;
        return;
    }
    const std::int64_t hop = m_analysis.hop();
    // Counts the frames that can start in the new audio: 2500 samples with a hop of 1024 give 2.
    // The 452 samples left over wait for the next call, because m_old_index advances by whole hops
    // only.
    const auto realizable = static_cast<std::size_t>(available / hop);
    if (realizable == 0)
        return;

    // The analysis resamples each spectrum to the image's current pixel height, at least one row.
    const int height = std::max(PlotZoneImage->spectrogram_screen_height(), 1);
    m_analysis.set_rows(height);
    const int n = fft_size();
    const std::int64_t first = m_old_index;
    const Array2D& levels = m_analysis.process(realizable, [&](std::size_t i) {
        // Frame i starts i hops after the first unread sample and spans n samples of the first
        // channel (row 0).
        return audiobuffer->data_indexed(first + static_cast<std::int64_t>(i) * hop, n).row(0);
    });
    m_old_index += static_cast<std::int64_t>(realizable) * hop;
    // The time of the newest frame, which starts one hop before the new read position.
    const double time = audiobuffer->data_time(m_old_index - hop);

    screen_resampler.set_height(height);
    // The ratio is set on every batch, so a resize or a new time range applies to the next
    // columns.
    screen_resampler.set_ratio(sfft_rate_frac, screen_rate());
    screen_resampler.push(levels, m_screen_columns);
    PlotZoneImage->push(color_transform.push(m_screen_columns.view()), time);

    // A pending restart() is carried out here, after the batch has been pushed.
    if (mustRestart) {
        PlotZoneImage->restart();
        mustRestart = false;
    }
}

}  // namespace veltrane::views
