#include "views/spectrogram/spectrogramwidget.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <variant>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "core/csvwriter.h"
#include "plotting/spectrogramdata.h"
#include "scales/scalelist.h"
#include "views/common/exportlevels.h"
#include "views/common/weightingcurve.h"
#include "views/spectrogram/spectrogramsettingsdialog.h"

namespace veltrane::views {

namespace {

// Each FFT frame starts a quarter of its length after the previous one.
constexpr signal::Fraction kOverlap{3, 4};
constexpr double kOverlapDouble = 0.75;

std::int64_t hop_frames(int fft_size) {
    return fft_size / 4;
}

constexpr double kPowerFloor = 1e-30;

double level_db(double power, double weighting_db) {
    return 10.0 * std::log10(power + kPowerFloor) + weighting_db;
}

}  // namespace

Spectrogram_Widget::Spectrogram_Widget(QObject* parent)
    : docks::AudioWidget(parent),
      PlotZoneImage(new ImagePlot(this)),
      frequency_resampler(scales::Linear),
      audio_pipeline({&frequency_resampler, &screen_resampler, &color_transform}) {
    proc.set_maxfreq(m_maxfreq);
    proc.set_fftsize(m_fft_size);
    select_weighting();
    set_freq();
    PlotZoneImage->setfreqscale(scales::Mel);
    frequency_resampler.setfreqscale(scales::Mel);
    frequency_resampler.setfreqrange(m_minfreq, m_maxfreq);
    m_dT_s = m_fft_size * (1.0 - kOverlapDouble) / SAMPLING_RATE;
    PlotZoneImage->setfreqrange(m_minfreq, m_maxfreq);
    PlotZoneImage->setspecrange(m_spec_min, m_spec_max);
    PlotZoneImage->setweighting(m_weighting);
    PlotZoneImage->settimerange(m_timerange_s, m_dT_s);
    update_jitter();
    sfft_rate_frac = signal::Fraction(SAMPLING_RATE, m_fft_size) / (1 - kOverlap) / 1000;
    m_settings_dialog = new Spectrogram_Settings_Dialog(qobject_cast<QWidget*>(parent), this);
}

Spectrogram_Widget::~Spectrogram_Widget() {
    // The dialog belongs to the main window, which outlives the widget.
    delete m_settings_dialog.data();
}

QObject* Spectrogram_Widget::view_model() {
    return PlotZoneImage->view_model();
}

void Spectrogram_Widget::set_buffer(audio::AudioBuffer* buffer) {
    audiobuffer = buffer;
    m_old_index = buffer ? buffer->ringbuffer.offset() : 0;
}

void Spectrogram_Widget::saveState(SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->saveState(settings);
}

void Spectrogram_Widget::restoreState(const SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->restoreState(settings);
}

void Spectrogram_Widget::pause() {
    PlotZoneImage->pause();
}

void Spectrogram_Widget::restart() {
    mustRestart = true;
}

std::string Spectrogram_Widget::export_csv() const {
    CsvWriter csv({"frequency_hz", "level_db"});
    const std::vector<double>& freq = *proc.get_freq_scale();
    // Before the first spectrum, or a new FFT size before its first one.
    if (m_power.size() != freq.size() || w.size() != freq.size())
        return csv.text();
    for (std::size_t k = 0; k < freq.size(); ++k) {
        csv << freq[k]
            << unfloored_level(level_db(m_power[k], w[k]),
                               spectrum_floor_db(kPowerFloor, m_weighting, freq[k]));
        csv.end_row();
    }
    return csv.text();
}

docks::ExportInfo Spectrogram_Widget::export_info() const {
    return {
        {QStringLiteral("view"), QStringLiteral("2D Spectrogram")},
        {QStringLiteral("level_reference"), QStringLiteral("dB FS")},
        {QStringLiteral("level"),
         QStringLiteral("channel 1, 10 log10(|X_k|^2 / N^2) of the newest windowed frame")},
        {QStringLiteral("weighting"), weighting_name(m_weighting)},
        {QStringLiteral("fft_size"), m_fft_size},
        {QStringLiteral("window"), QStringLiteral("Hann")},
        {QStringLiteral("frame_step"), static_cast<double>(hop_frames(m_fft_size))},
        {QStringLiteral("averaging"), QStringLiteral("none")},
        {QStringLiteral("frequency_resolution_hz"), static_cast<double>(SAMPLING_RATE) / m_fft_size},
        {QStringLiteral("time_range_s"), m_timerange_s},
    };
}

void Spectrogram_Widget::canvasUpdate() {
    PlotZoneImage->draw();
}

void Spectrogram_Widget::settings_called(bool /*checked*/) {
    if (!m_settings_dialog)
        return;
    m_settings_dialog->show();
    m_settings_dialog->raise();
    m_settings_dialog->activateWindow();
}

double Spectrogram_Widget::jitter_s() const {
    return (2.0 * FRAMES_PER_BUFFER + static_cast<double>(hop_frames(m_fft_size))) / SAMPLING_RATE;
}

void Spectrogram_Widget::update_jitter() {
    // The newest spectrum ends at least one hop before the newest audio, so
    // the image is read one hop behind the clock; the margin covers the
    // rest of the irregularity (a capture block, a display tick, a hop).
    PlotZoneImage->set_jitter(jitter_s(), static_cast<double>(hop_frames(m_fft_size)) / SAMPLING_RATE);
}

void Spectrogram_Widget::select_weighting() {
    w = weighting_curve(proc, m_weighting);
}

void Spectrogram_Widget::set_freq() {
    frequency_resampler.setfreq(*proc.get_freq_scale());
}

signal::Fraction Spectrogram_Widget::screen_rate() const {
    const int width = std::max(PlotZoneImage->spectrogram_screen_width(), 1);
    const auto ms = std::max<std::int64_t>(static_cast<std::int64_t>(m_timerange_s * 1000), 1);
    return {width, ms};
}

void Spectrogram_Widget::setminfreq(double f) {
    m_minfreq = f;
    PlotZoneImage->setfreqrange(m_minfreq, m_maxfreq);
    frequency_resampler.setfreqrange(std::min(m_minfreq, m_maxfreq), std::max(m_minfreq, m_maxfreq));
}

void Spectrogram_Widget::setmaxfreq(double f) {
    m_maxfreq = f;
    PlotZoneImage->setfreqrange(m_minfreq, m_maxfreq);
    frequency_resampler.setfreqrange(std::min(m_minfreq, m_maxfreq), std::max(m_minfreq, m_maxfreq));
    proc.set_maxfreq(f);
    select_weighting();
    set_freq();
}

void Spectrogram_Widget::setfreqscale(const scales::FrequencyScale& scale) {
    PlotZoneImage->setfreqscale(scale);
    frequency_resampler.setfreqscale(scale);
}

void Spectrogram_Widget::setfftsize(int n) {
    m_fft_size = n;
    proc.set_fftsize(n);
    select_weighting();
    set_freq();
    m_dT_s = n * 0.25 / SAMPLING_RATE;
    PlotZoneImage->settimerange(m_timerange_s, m_dT_s);
    sfft_rate_frac = signal::Fraction(SAMPLING_RATE, n) / (1 - kOverlap) / 1000;
    update_jitter();
}

void Spectrogram_Widget::setmin(double v) {
    m_spec_min = v;
    PlotZoneImage->setspecrange(m_spec_min, m_spec_max);
}

void Spectrogram_Widget::setmax(double v) {
    m_spec_max = v;
    PlotZoneImage->setspecrange(m_spec_min, m_spec_max);
}

void Spectrogram_Widget::setweighting(int k) {
    m_weighting = k;
    PlotZoneImage->setweighting(k);
    select_weighting();
}

void Spectrogram_Widget::timerangechanged(double value) {
    m_timerange_s = value;
    PlotZoneImage->settimerange(value, m_dT_s);
}

void Spectrogram_Widget::handle_new_data(const Array2D& /*block*/) {
    if (!audiobuffer)
        return;
    const std::int64_t index = audiobuffer->ringbuffer.offset();
    const std::int64_t available = index - m_old_index;
    if (available < 0) {
        m_old_index = index;
        return;
    }
    const std::int64_t hop = hop_frames(m_fft_size);
    const auto realizable = static_cast<std::size_t>(available / hop);
    if (realizable == 0)
        return;

    const std::size_t bins = static_cast<std::size_t>(m_fft_size / 2 + 1);
    m_levels.resize(bins, realizable);
    m_power.resize(bins);
    // Equal bounds would divide by zero: they span one dB instead.
    const double lo = std::min(m_spec_min, m_spec_max);
    const double hi = std::max(m_spec_min, m_spec_max);
    const double span = hi > lo ? hi - lo : 1.0;
    double time = 0.0;
    for (std::size_t i = 0; i < realizable; ++i) {
        const BlockView frame = audiobuffer->data_indexed(m_old_index, m_fft_size);
        time = audiobuffer->data_time(m_old_index);
        proc.analyzelive(frame.row(0), m_power);
        for (std::size_t k = 0; k < bins; ++k) {
            const double v = (level_db(m_power[k], w[k]) - lo) / span;
            // A non-finite level (a corrupt sample) shows as the lowest
            // colour instead of spreading through the interpolation.
            m_levels(k, i) = std::isfinite(v) ? v : 0.0;
        }
        m_old_index += hop;
    }

    const int height = std::max(PlotZoneImage->spectrogram_screen_height(), 1);
    screen_resampler.set_height(height);
    screen_resampler.set_ratio(sfft_rate_frac, screen_rate());
    frequency_resampler.setnsamples(height);

    signal::PipelineData colours = audio_pipeline.push(std::move(m_levels));
    PlotZoneImage->push(std::get<extensions::PixelArray>(colours), time);

    if (mustRestart) {
        PlotZoneImage->restart();
        mustRestart = false;
    }
}

}  // namespace veltrane::views
