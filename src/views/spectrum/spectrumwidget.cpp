#include "views/spectrum/spectrumwidget.h"

#include <QAction>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "extensions/expsmoothingconv.h"
#include "scales/melscale.h"
#include "signal/decibel.h"
#include "signal/firstmax.h"
#include "views/common/exportlevels.h"
#include "views/common/referencesettings.h"
#include "views/common/weightingcurve.h"
#include "views/spectrum/spectrumplotwidget.h"
#include "views/spectrum/spectrumsettingsdialog.h"

namespace veltrane::views {

namespace {
const QString kReferenceSizeKey = QStringLiteral("referenceFftSize");
}  // namespace

Spectrum_Widget::Spectrum_Widget(QObject* parent)
    : docks::AudioWidget(parent), m_plot(new SpectrumPlotWidget(this)) {
    m_proc.set_maxfreq(DEFAULT_MAXFREQ);
    m_proc.set_fftsize(DEFAULT_FFT_SIZE);
    m_freq = m_proc.get_freq_scale();
    select_weighting();
    m_dispbuffers1.assign(m_freq->size(), 0.0);
    m_dispbuffers2.assign(m_freq->size(), 0.0);
    setresponsetime(DEFAULT_RESPONSE_TIME);

    m_plot->setfreqscale(scales::Mel);
    m_plot->setfreqrange(DEFAULT_MINFREQ, DEFAULT_MAXFREQ);
    m_plot->setspecrange(DEFAULT_SPEC_MIN, DEFAULT_SPEC_MAX);
    m_plot->setweighting(DEFAULT_WEIGHTING);
    m_plot->set_peaks_enabled(true);
    m_plot->set_baseline_displayUnits(0.0);
    m_plot->setShowFreqLabel(true);

    m_hold_action = new QAction(QStringLiteral("Hold reference"), this);
    m_clear_action = new QAction(QStringLiteral("Clear reference"), this);
    connect(m_hold_action, &QAction::triggered, this, &Spectrum_Widget::hold_reference);
    connect(m_clear_action, &QAction::triggered, this, &Spectrum_Widget::clear_reference);
    reference_changed();

    m_settings_dialog = new Spectrum_Settings_Dialog(qobject_cast<QWidget*>(parent), this);
}

Spectrum_Widget::~Spectrum_Widget() {
    // The dialog belongs to the main window, which outlives many widgets.
    delete m_settings_dialog.data();
}

QObject* Spectrum_Widget::view_model() {
    return m_plot->view_model();
}

QString Spectrum_Widget::qml_file_name() const {
    return m_plot->qml_file_name();
}

void Spectrum_Widget::set_buffer(audio::AudioBuffer* buffer) {
    m_buffer = buffer;
    m_old_index = buffer ? buffer->ringbuffer.offset() : 0;
    keep_enough_history();
}

void Spectrum_Widget::keep_enough_history() {
    // A read reaches back a frame from up to a hop and a block before the
    // newest frame. The history grows when asked for more than it keeps,
    // but by then the oldest frames asked for are gone: grow it first.
    if (m_buffer)
        m_buffer->ringbuffer.grow_if_needed(m_fft_size + m_hop + FRAMES_PER_BUFFER);
}

void Spectrum_Widget::saveState(SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->saveState(settings);
    save_reference(settings, kReferenceSizeKey, m_plot->reference(), m_fft_size);
}

void Spectrum_Widget::restoreState(const SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->restoreState(settings);
    // A reference belongs to its FFT size: one that does not fit is dropped.
    const std::vector<double> reference =
        restore_reference(settings, kReferenceSizeKey, m_fft_size, m_freq->size());
    if (!reference.empty())
        m_plot->set_reference(*m_freq, reference);
    else
        m_plot->clear_reference();
    reference_changed();
}

void Spectrum_Widget::hold_reference() {
    // Right after a change of FFT size the screen still shows the old bins.
    if (m_plot->shown_bins() != m_freq->size())
        return;
    m_plot->hold_reference();
    reference_changed();
}

void Spectrum_Widget::clear_reference() {
    m_plot->clear_reference();
    reference_changed();
}

void Spectrum_Widget::reference_changed() {
    m_clear_action->setEnabled(!m_plot->reference().empty());
}

std::string Spectrum_Widget::export_csv() const {
    // A difference of channels has no floor of its own.
    if (m_dual_channels)
        return m_plot->export_csv();
    const int weighting = m_weighting;
    return m_plot->export_csv([weighting](double f) { return spectrum_floor_db(kPowerFloor, weighting, f); });
}

docks::ExportInfo Spectrum_Widget::export_info() const {
    const QString level =
        m_dual_channels ? QStringLiteral(
                              "channel 2 relative to channel 1, bin by bin, unweighted (while the input "
                              "has one channel: channel 1's level, weighted)")
                        : QStringLiteral("channel 1, 10 log10(|X_k|^2 / N^2) of the windowed frame");
    docks::ExportInfo info{
        {QStringLiteral("view"), QStringLiteral("FFT Spectrum")},
        {QStringLiteral("level_reference"), m_dual_channels ? QStringLiteral("dB") : QStringLiteral("dB FS")},
        {QStringLiteral("level"), level},
        {QStringLiteral("weighting"), m_dual_channels ? QStringLiteral("none") : weighting_name(m_weighting)},
        {QStringLiteral("fft_size"), m_fft_size},
        {QStringLiteral("window"), QStringLiteral("Hann")},
        {QStringLiteral("frame_step"), static_cast<double>(m_hop)},
        {QStringLiteral("averaging"), QStringLiteral("exponential, of the power")},
        {QStringLiteral("response_time_s"), m_response_time},
        {QStringLiteral("frequency_resolution_hz"), static_cast<double>(SAMPLING_RATE) / m_fft_size},
        {QStringLiteral("peak_db"), m_dual_channels
                                        ? QStringLiteral("empty: no peaks in dual-channel mode")
                                        : QStringLiteral("each bin's peak, held 64 spectra, then falling")},
    };
    if (!m_plot->reference().empty())
        info.emplace_back(QStringLiteral("reference_db"), QStringLiteral("the held reference, as drawn"));
    return info;
}

void Spectrum_Widget::pause() {
    m_plot->pause();
}

void Spectrum_Widget::restart() {
    m_plot->restart();
}

void Spectrum_Widget::canvasUpdate() {
    m_plot->canvasUpdate();
}

void Spectrum_Widget::settings_called(bool /*checked*/) {
    if (!m_settings_dialog)
        return;
    m_settings_dialog->show();
    m_settings_dialog->raise();
    m_settings_dialog->activateWindow();
}

void Spectrum_Widget::setfftsize(int fft_size) {
    if (fft_size != m_fft_size) {
        m_plot->clear_reference(QStringLiteral("Reference cleared: FFT size changed"));
        reference_changed();
    }
    m_proc.set_fftsize(fft_size);
    m_fft_size = fft_size;
    reset_bins();
    keep_enough_history();
}

void Spectrum_Widget::setminfreq(double minfreq) {
    setMinMaxFreq(minfreq, m_maxfreq);
}

void Spectrum_Widget::setmaxfreq(double maxfreq) {
    setMinMaxFreq(m_minfreq, maxfreq);
}

void Spectrum_Widget::setMinMaxFreq(double minfreq, double maxfreq) {
    m_minfreq = minfreq;
    m_maxfreq = maxfreq;
    const double lower = std::min(minfreq, maxfreq);
    const double higher = std::max(minfreq, maxfreq);
    m_proc.set_maxfreq(higher);
    reset_bins();
    m_plot->setfreqrange(lower, higher);
}

void Spectrum_Widget::reset_bins() {
    m_freq = m_proc.get_freq_scale();
    m_dispbuffers1.assign(m_freq->size(), 0.0);
    m_dispbuffers2.assign(m_freq->size(), 0.0);
    select_weighting();
    setresponsetime(m_response_time);
}

void Spectrum_Widget::setmin(double spec_min) {
    m_spec_min = spec_min;
    m_plot->setspecrange(m_spec_min, m_spec_max);
}

void Spectrum_Widget::setmax(double spec_max) {
    m_spec_max = spec_max;
    m_plot->setspecrange(m_spec_min, m_spec_max);
}

void Spectrum_Widget::setweighting(int weighting) {
    m_weighting = weighting;
    m_plot->setweighting(weighting);
    select_weighting();
}

void Spectrum_Widget::select_weighting() {
    m_w = views::weighting_curve(m_proc, m_weighting);
}

void Spectrum_Widget::setresponsetime(double seconds) {
    m_response_time = seconds;
    m_hop = static_cast<std::int64_t>(m_fft_size * (1.0 - m_overlap));
    const double n = seconds * SAMPLING_RATE / static_cast<double>(m_hop);
    m_alpha = extensions::response_alpha(n);
    m_kernel = extensions::exp_smoothing_kernel(m_alpha, kKernelLength);
}

void Spectrum_Widget::setdualchannels(bool enabled) {
    m_dual_channels = enabled;
    if (enabled) {
        m_plot->set_peaks_enabled(false);
        m_plot->set_baseline_dataUnits(0.0);
    } else {
        m_plot->set_peaks_enabled(true);
        m_plot->set_baseline_displayUnits(0.0);
    }
}

void Spectrum_Widget::setShowFreqLabel(bool show) {
    m_plot->setShowFreqLabel(show);
}

void Spectrum_Widget::setShowPitchLabel(bool show) {
    m_plot->setShowPitchLabel(show);
}

void Spectrum_Widget::handle_new_data(const Array2D& /*block*/) {
    if (!m_buffer)
        return;
    const std::int64_t index = m_buffer->ringbuffer.offset();
    const std::int64_t available = index - m_old_index;
    if (available < 0) {
        // The history started again.
        m_old_index = index;
        return;
    }
    const std::int64_t realizable = available / m_hop;
    if (realizable == 0)
        return;

    const std::size_t bins = m_freq->size();
    const auto spectra = static_cast<std::size_t>(realizable);
    m_spectra1.resize(bins, spectra);
    m_column.resize(bins);
    // One spectrum per frame, as column i of bins x spectra (with a single
    // spectrum the column is the whole array, written in place).
    const auto analyze = [&](std::span<const double> samples, Array2D& into, std::size_t i) {
        if (spectra == 1) {
            m_proc.analyzelive(samples, std::span<double>(into.data(), bins));
            return;
        }
        m_proc.analyzelive(samples, m_column);
        for (std::size_t k = 0; k < bins; ++k)
            into(k, i) = m_column[k];
    };
    bool two_channels = false;
    bool second_analysed = false;
    for (std::size_t i = 0; i < spectra; ++i) {
        const BlockView frame = m_buffer->data_indexed(m_old_index, m_fft_size);
        two_channels = frame.rows() > 1;
        analyze(frame.row(0), m_spectra1, i);
        if (m_dual_channels && two_channels) {
            if (!second_analysed)
                m_spectra2.resize(bins, spectra);  // zeros: a frame of one channel adds nothing
            second_analysed = true;
            analyze(frame.row(1), m_spectra2, i);
        }
        m_old_index += m_hop;
    }

    m_smoothed.resize(bins);
    extensions::exp_smoothed_value_rows(m_kernel, m_alpha, m_spectra1, m_dispbuffers1, m_smoothed);
    m_dispbuffers1.swap(m_smoothed);
    if (second_analysed) {
        extensions::exp_smoothed_value_rows(m_kernel, m_alpha, m_spectra2, m_dispbuffers2, m_smoothed);
        m_dispbuffers2.swap(m_smoothed);
    } else {
        // Fed only zeros, the smoother just decays: the same numbers as the
        // kernel gives (alpha * 0 + previous * (1 - alpha)^n), at no cost.
        const double decay = std::pow(1.0 - m_alpha, static_cast<double>(spectra));
        for (double& v : m_dispbuffers2)
            v *= decay;
    }

    m_y.resize(bins);
    if (m_dual_channels && two_channels) {
        // 10 log10(p2 + floor) - 10 log10(p1 + floor), with one logarithm.
        for (std::size_t k = 0; k < bins; ++k)
            m_y[k] = (m_dispbuffers2[k] + kPowerFloor) / (m_dispbuffers1[k] + kPowerFloor);
        signal::power_to_db(m_y, 0.0, m_y);
    } else {
        signal::power_to_db(m_dispbuffers1, kPowerFloor, m_y);
        for (std::size_t k = 0; k < bins; ++k)
            m_y[k] += m_w[k];
    }

    const double fmax = (*m_freq)[signal::first_max_index(m_y)];
    m_plot->setdata(*m_freq, m_y, fmax, pitch());
}

double Spectrum_Widget::pitch() {
    return m_pitch_estimator.estimate(m_dispbuffers1, static_cast<double>(SAMPLING_RATE) / m_fft_size,
                                      std::pow(10.0, kPitchMinDb / 10.0));
}

}  // namespace veltrane::views
