/*
 * Drives the FFT Spectrum view: new frames from the shared audio ring buffer go through
 * m_analysis, whose levels, peak frequency and pitch go to the plot, and whose power, levels and
 * weighting go to SpectrumReadouts for markers, the peak list and harmonics. Settings are declared
 * once with ViewSettings, each with a callback that applies it, so the public setters only set a
 * setting and the callback does the work. A held reference trace belongs to one FFT size and one
 * level scale: another size hides it, another scale clears it. Readout texts are rebuilt only
 * while m_readouts_changed is set, at canvasUpdate.
 */
#include "views/spectrum/spectrumwidget.h"

#include <spdlog/logger.h>
#include <QAction>
#include <QWidget>
#include <algorithm>
#include <bit>
#include <cmath>

#include "audio/audiobuffer.h"
#include "audio/calibration.h"
#include "core/constants.h"
#include "core/log.h"
#include "plotting/storedtrace.h"
#include "scales/scalelist.h"
#include "views/common/exportlevels.h"
#include "views/common/levelscale.h"
#include "views/common/settingsrows.h"
#include "views/common/viewsettings.h"
#include "views/spectrum/spectrumplotwidget.h"

namespace veltrane::views {

namespace {

// Most keys go through ViewSettings; kMarkersKey and kReferenceSizeKey are written by saveState
// and read by restoreState directly.
const QString kDualKey = QStringLiteral("dual");
const QString kFftSizeKey = QStringLiteral("fftSize");
const QString kFreqScaleKey = QStringLiteral("freqScale");
const QString kFreqMinKey = QStringLiteral("freqMin");
const QString kFreqMaxKey = QStringLiteral("freqMax");
const QString kMinKey = QStringLiteral("Min");
const QString kMaxKey = QStringLiteral("Max");
const QString kWeightingKey = QStringLiteral("weighting");
const QString kResponseTimeKey = QStringLiteral("responseTime");
const QString kReferenceSizeKey = QStringLiteral("referenceFftSize");
const QString kLevelScaleKey = QStringLiteral("levelScale");
const QString kAveragingKey = QStringLiteral("averaging");
const QString kAverageCountKey = QStringLiteral("averageCount");
constexpr int kDefaultAverageCount = 16;
const QString kMarkersKey = QStringLiteral("markers");
const QString kSnapKey = QStringLiteral("markerSnap");
const QString kPeakListKey = QStringLiteral("peakList");
const QString kPeakCountKey = QStringLiteral("peakCount");
const QString kProminenceKey = QStringLiteral("peakProminence");
const QString kHarmonicsKey = QStringLiteral("harmonics");
const QString kHarmonicsLockKey = QStringLiteral("harmonicsLock");
const QString kThdLowKey = QStringLiteral("thdLow");
const QString kThdHighKey = QStringLiteral("thdHigh");
// A right click removes the marker nearest it within this part of the width.
constexpr double kRemoveReach = 0.02;

// Default indices into fft_size_choices() and scale_choices(), and the bounds of the frequency
// spin rows.
constexpr int kDefaultFftSizeIndex = 8;    // 8192 points
constexpr int kDefaultFreqScaleIndex = 2;  // Mel
constexpr int kMinFrequency = 20;
constexpr int kMaxFrequency = 24000;

}  // namespace

// The plot gets the default frequency scale, ranges and weighting before any setting is declared,
// so it shows something sensible from the start.
Spectrum_Widget::Spectrum_Widget(QObject* parent)
    : docks::AudioWidget(parent),
      m_plot(new SpectrumPlotWidget(this)),
      m_settings(new ViewSettings(QStringLiteral("Spectrum settings"), logging::get("spectrum"), this)) {
    m_plot->setfreqscale(scales::Mel);
    m_plot->setfreqrange(DEFAULT_MINFREQ, DEFAULT_MAXFREQ);
    m_plot->setspecrange(DEFAULT_SPEC_MIN, DEFAULT_SPEC_MAX);
    m_plot->setweighting(DEFAULT_WEIGHTING);
    m_plot->set_peaks_enabled(true);
    m_plot->set_baseline_displayUnits(0.0);
    m_plot->setShowFreqLabel(true);

    m_hold_action = new QAction(QStringLiteral("Hold reference"), this);
    m_clear_action = new QAction(QStringLiteral("Clear reference"), this);
    m_reset_action = new QAction(QStringLiteral("Reset average"), this);
    connect(m_reset_action, &QAction::triggered, this, &Spectrum_Widget::reset_average);
    connect(m_plot->view_model(), &Spectrum_Data::reset_average_requested, this,
            &Spectrum_Widget::reset_average);
    m_clear_markers_action = new QAction(QStringLiteral("Clear markers"), this);
    connect(m_clear_markers_action, &QAction::triggered, this, &Spectrum_Widget::clear_markers);
    connect(m_plot->view_model(), &Spectrum_Data::marker_place_requested, this,
            &Spectrum_Widget::place_marker);
    connect(m_plot->view_model(), &Spectrum_Data::marker_remove_requested, this,
            &Spectrum_Widget::remove_marker);
    connect(m_hold_action, &QAction::triggered, this, &Spectrum_Widget::hold_reference);
    connect(m_clear_action, &QAction::triggered, this, &Spectrum_Widget::clear_reference);
    // Called with no reference held, this disables "Clear reference" from the start.
    reference_changed();

    declare_settings();
    // m_level_scale equals the argument here, so no reference is cleared; the call only sets the
    // analysis' level offset and the plot's scale.
    apply_level_scale(m_level_scale);
}

Spectrum_Widget::~Spectrum_Widget() = default;

void Spectrum_Widget::declare_settings() {
    const QString hz = QStringLiteral(" Hz");
    // Every setting's applies callback is the one path by which its value reaches the analysis,
    // plot or readouts, whether the change comes from the dialog, a restore or a public setter.
    m_settings->declare({
        Setting::choice(kDualKey, QStringLiteral("Measurement type:"), QStringLiteral("dual"),
                        {QStringLiteral("Single-channel"), QStringLiteral("Dual-channel")}, 0)
            .not_stored()
            .applies([this](int index) { apply_dual_channels(index != 0); }),
        Setting::choice(kFftSizeKey, QStringLiteral("FFT Size:"), QStringLiteral("comboBox_fftsize"),
                        fft_size_choices(), kDefaultFftSizeIndex)
            .logs(&log_fft_size_changed)
            .applies([this](int index) { apply_fft_size(fft_size_for_index(index)); }),
        Setting::choice(kFreqScaleKey, QStringLiteral("Frequency scale:"),
                        QStringLiteral("comboBox_freqscale"), scale_choices(), kDefaultFreqScaleIndex)
            .logs([](spdlog::logger& log, int index) {
                // Logs the scale's name next to the index, which makes a mismatch between list
                // order and scaleAt visible.
                log.info("freq_scale slot {} {}", index, scales::scaleAt(index).name());
            })
            .applies([this](int index) { m_plot->setfreqscale(scales::scaleAt(index)); }),
        Setting::integer(kFreqMinKey, QStringLiteral("Min frequency:"), QStringLiteral("spinBox_minfreq"),
                         kMinFrequency, kMaxFrequency, static_cast<int>(DEFAULT_MINFREQ), hz, 10)
            .applies([this](int) { apply_frequency_range(); }),
        Setting::integer(kFreqMaxKey, QStringLiteral("Max frequency:"), QStringLiteral("spinBox_maxfreq"),
                         kMinFrequency, kMaxFrequency, static_cast<int>(DEFAULT_MAXFREQ), hz, 1000)
            .applies([this](int) { apply_frequency_range(); }),
        Setting::db(kMinKey, QStringLiteral("Min:"), QStringLiteral("spinBox_specmin"),
                    static_cast<int>(DEFAULT_SPEC_MIN))
            .applies([this](int) { m_plot->setspecrange(spec_min(), spec_max()); }),
        Setting::db(kMaxKey, QStringLiteral("Max:"), QStringLiteral("spinBox_specmax"),
                    static_cast<int>(DEFAULT_SPEC_MAX))
            .applies([this](int) { m_plot->setspecrange(spec_min(), spec_max()); }),
        Setting::choice(kWeightingKey, QStringLiteral("Middle-ear weighting:"), QStringLiteral("weighting"),
                        weighting_choices(), DEFAULT_WEIGHTING)
            .applies([this](int weighting) {
                // The analysis and the plot each keep a weighting, and both must change together
                // or levels and the drawn curve disagree.
                m_analysis.set_weighting(weighting);
                m_plot->setweighting(weighting);
            }),
        // New docks read a sine's RMS; docks from before keep the power
        // scale (see restoreState).
        Setting::choice(kLevelScaleKey, QStringLiteral("Level scale:"),
                        QStringLiteral("spectrum_level_scale"), level_scale_choices(), kAmplitudeScale)
            .applies([this](int scale) { apply_level_scale(scale); }),
        Setting::choice(kResponseTimeKey, QStringLiteral("Response time:"), QStringLiteral("response_time"),
                        response_time_choices(), 0)
            .logs([](spdlog::logger& log, int index) {
                // Logs the seconds the index maps to, next to the index itself.
                log.info("responsetimechanged slot {} {:f}", index, response_time_seconds(index));
            })
            .applies([this](int index) { m_analysis.set_response_time(response_time_seconds(index)); }),
        Setting::choice(kAveragingKey, QStringLiteral("Averaging:"), QStringLiteral("averaging"),
                        averaging_choices(), 0)
            .applies([this](int) { apply_averaging(); }),
        Setting::integer(kAverageCountKey, QStringLiteral("Linear average of:"),
                         QStringLiteral("averageCount"), signal::PowerAverage::kMinCount,
                         signal::PowerAverage::kMaxCount, kDefaultAverageCount, QStringLiteral(" spectra"))
            .when_done()
            .applies([this](int) { apply_averaging(); }),
        Setting::flag(QStringLiteral("showFreqLabels"), QStringLiteral("Display max-frequency label:"),
                      QStringLiteral("showFreqLabels"), true)
            .applies([this](bool show) { m_plot->setShowFreqLabel(show); }),
        Setting::flag(QStringLiteral("showPitchLabel"), QStringLiteral("Display pitch label:"),
                      QStringLiteral("showPitchLabels"), true)
            .applies([this](bool show) { m_plot->setShowPitchLabel(show); }),
        Setting::choice(QStringLiteral("smoothing"), QStringLiteral("Smoothing:"),
                        QStringLiteral("smoothing"), octave_smoothing_choices(), 0)
            .applies(
                [this](int index) { m_analysis.set_octave_smoothing(octave_smoothing_fraction(index)); }),
        Setting::choice(QStringLiteral("style"), QStringLiteral("Style:"), QStringLiteral("style"),
                        {QStringLiteral("Bars"), QStringLiteral("Line")}, 0)
            .applies([this](int index) { m_plot->set_line_style(index == 1); }),
        Setting::flag(kSnapKey, QStringLiteral("Markers snap to peaks:"), QStringLiteral("markerSnap"), true)
            .applies([this](bool) { apply_readouts(); }),
        Setting::flag(kPeakListKey, QStringLiteral("Peak list:"), QStringLiteral("peakList"), false)
            .applies([this](bool) { apply_readouts(); }),
        Setting::integer(kPeakCountKey, QStringLiteral("Peaks listed:"), QStringLiteral("peakCount"), 1,
                         SpectrumReadouts::kMaxPeaks, 5, QString())
            .applies([this](int) { apply_readouts(); }),
        Setting::integer(kProminenceKey, QStringLiteral("Peak prominence:"), QStringLiteral("peakProminence"),
                         0, 60, 6, QStringLiteral(" dB"))
            .applies([this](int) { apply_readouts(); }),
        Setting::flag(kHarmonicsKey, QStringLiteral("Harmonics and THD:"), QStringLiteral("harmonics"), false)
            .applies([this](bool) { apply_readouts(); }),
        Setting::choice(kHarmonicsLockKey, QStringLiteral("Fundamental:"), QStringLiteral("harmonicsLock"),
                        {QStringLiteral("Tracked pitch"), QStringLiteral("Marker 1")}, 0)
            .applies([this](int) { apply_readouts(); }),
        Setting::integer(kThdLowKey, QStringLiteral("THD+N band from:"), QStringLiteral("thdLow"),
                         kMinFrequency, kMaxFrequency, 20, hz, 10)
            .when_done()
            .applies([this](int) { apply_readouts(); }),
        Setting::integer(kThdHighKey, QStringLiteral("THD+N band to:"), QStringLiteral("thdHigh"),
                         kMinFrequency, kMaxFrequency, 20000, hz, 1000)
            .when_done()
            .applies([this](int) { apply_readouts(); }),
    });
    // Action rows come after the declared settings, so they appear below them.
    m_settings->add_actions(QStringLiteral("Reference:"), QStringLiteral("reference"),
                            {m_hold_action, m_clear_action});
    m_settings->add_actions(QStringLiteral("Average:"), QStringLiteral("average"), {m_reset_action});
    m_settings->add_actions(QStringLiteral("Markers:"), QStringLiteral("markers"), {m_clear_markers_action});
    // Pushes the current readout settings to m_readouts and marks the texts for a rebuild.
    apply_readouts();
}

// qobject_cast yields null when the parent is not a widget, which leaves the dialog without a
// parent widget.
QDialog* Spectrum_Widget::settings_dialog() const {
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

QObject* Spectrum_Widget::view_model() {
    return m_plot->view_model();
}

QString Spectrum_Widget::qml_file_name() const {
    return m_plot->qml_file_name();
}

// Min and max are read as stored and may be in either order; apply_frequency_range and
// handle_new_data order them.
double Spectrum_Widget::minfreq() const {
    return m_settings->integer(kFreqMinKey);
}

double Spectrum_Widget::maxfreq() const {
    return m_settings->integer(kFreqMaxKey);
}

double Spectrum_Widget::spec_min() const {
    return m_settings->integer(kMinKey);
}

double Spectrum_Widget::spec_max() const {
    return m_settings->integer(kMaxKey);
}

// Reading starts at the buffer's current offset, so only frames that arrive afterwards are
// analysed; with no buffer the index resets to 0.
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
        m_buffer->ringbuffer.grow_if_needed(fft_size() + hop() + FRAMES_PER_BUFFER);
}

// The reference is stored along with its FFT size under kReferenceSizeKey, which restoreState
// reads back to check it.
void Spectrum_Widget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
    m_plot->reference_trace().save(settings, kReferenceSizeKey);
    // Written once there were markers, so a file without stays as it was.
    if (!m_readouts.markers().empty() || settings.contains(kMarkersKey))
        settings.setValue(kMarkersKey, m_readouts.markers_text());
}

// Settings are restored first, so the FFT size and weighting the reference check uses are already
// the restored ones.
void Spectrum_Widget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
    // Settings of a build without the choice were taken on the power scale.
    if (!settings.contains(kLevelScaleKey))
        m_settings->set(kLevelScaleKey, kPowerScale);
    m_readouts.set_markers_text(settings.value<QString>(kMarkersKey, {}));
    m_readouts_changed = true;
    // A reference belongs to its FFT size: one of another size is kept but
    // hidden until that size is chosen again; one that is not a list of one
    // level per bin of its size is dropped.
    const int size = settings.value<int>(kReferenceSizeKey, 0);
    // If fft_size_for_index(0) is S, a stored size of 4S gives ratio 4, a single bit at position
    // 2, so it is valid while at least three sizes are offered; 3S fails because 3 is not a power
    // of two, and 0 or a negative size fails the first test.
    const int ratio = size / fft_size_for_index(0);
    const bool valid_size = size > 0 && size % fft_size_for_index(0) == 0 &&
                            std::has_single_bit(unsigned(ratio)) &&
                            std::countr_zero(unsigned(ratio)) < fft_size_choices().size();
    // A size of N expects N/2 + 1 levels, one per bin from 0 to N/2; anything else comes back
    // empty and the reference is dropped.
    const std::vector<double> reference =
        valid_size ? plotting::StoredTrace::stored_levels(settings, kReferenceSizeKey, size, size / 2 + 1)
                   : std::vector<double>{};
    if (!reference.empty()) {
        std::vector<double> bins(reference.size());
        for (std::size_t k = 0; k < bins.size(); ++k)
            bins[k] = static_cast<double>(k) * SAMPLING_RATE / size;
        // Bin k lies at k times SAMPLING_RATE / size Hz. A reference in dual-channel mode is
        // passed weighting 0, since differences are unweighted.
        m_plot->set_reference(bins, reference, size, dual_channels() ? 0 : weighting());
        // Kept but hidden, with a note naming its size, until apply_fft_size sees that size chosen
        // again.
        if (size != fft_size())
            m_plot->hide_reference(taken_at(size));
    } else {
        m_plot->clear_reference();
    }
    reference_changed();
}

void Spectrum_Widget::hold_reference() {
    // Right after a change of FFT size the screen still shows the old bins.
    if (m_plot->shown_bins() != freq().size())
        return;
    // A difference of channels is held with weighting 0, to match how it was drawn.
    m_plot->hold_reference(fft_size(), m_analysis.showed_difference() ? 0 : weighting());
    reference_changed();
}

void Spectrum_Widget::clear_reference() {
    m_plot->clear_reference();
    reference_changed();
}

void Spectrum_Widget::reference_changed() {
    m_clear_action->setEnabled(m_plot->reference_kept());
}

QString Spectrum_Widget::taken_at(int fft_size) {
    return QStringLiteral("taken at %1 points").arg(fft_size);
}

// In single-channel mode each exported frequency gets a floor: the analysis' power floor, weighted
// at that frequency, plus the same level offset the levels carry.
std::string Spectrum_Widget::export_csv() const {
    // A difference of channels has no floor of its own.
    if (dual_channels())
        return m_plot->export_csv();
    const int w = weighting();
    const double scale = m_analysis.level_offset_db();
    return m_plot->export_csv(
        [w, scale](double f) { return spectrum_floor_db(SpectrumAnalysis::kPowerFloor, w, f) + scale; });
}

docks::ExportInfo Spectrum_Widget::export_info() const {
    const bool dual = dual_channels();
    const QString level =
        dual ? QStringLiteral(
                   "channel 2 relative to channel 1, bin by bin, unweighted (while the input "
                   "has one channel: channel 1's level, weighted)")
             : QStringLiteral("channel 1, ") + level_scale_description(m_level_scale);
    // Every field in dual-channel mode describes differences: no weighting, no peaks, dB as the
    // reference.
    docks::ExportInfo info{
        {QStringLiteral("view"), QStringLiteral("FFT Spectrum")},
        {QStringLiteral("level_reference"),
         dual ? QStringLiteral("dB") : level_reference(1, weighting_letter(weighting()))},
        {QStringLiteral("level"), level},
        {QStringLiteral("level_scale"),
         dual ? QStringLiteral("difference") : level_scale_choices().value(m_level_scale)},
        {QStringLiteral("weighting"), dual ? QStringLiteral("none") : weighting_name(weighting())},
        {QStringLiteral("fft_size"), fft_size()},
        {QStringLiteral("window"), QStringLiteral("Hann")},
        {QStringLiteral("frame_step"), static_cast<double>(hop())},
        {QStringLiteral("averaging"),
         averaging_description(m_analysis.averaging(), m_analysis.average_count(),
                               QStringLiteral("spectra"))},
        {QStringLiteral("response_time_s"), response_time()},
        {QStringLiteral("smoothing"), m_analysis.octave_smoothing() > 0.0
                                          ? QStringLiteral("1/%1 octave, of the power, equal weights")
                                                .arg(std::lround(1.0 / m_analysis.octave_smoothing()))
                                          : QStringLiteral("none")},
        {QStringLiteral("frequency_resolution_hz"), static_cast<double>(SAMPLING_RATE) / fft_size()},
        {QStringLiteral("peak_db"), dual ? QStringLiteral("empty: no peaks in dual-channel mode")
                                         : QStringLiteral("each bin's peak, held 64 spectra, then falling")},
    };
    // Only non-exponential averaging has a count of spectra to report.
    if (m_analysis.averaging() != signal::PowerAverage::Mode::Exponential)
        info.emplace_back(QStringLiteral("averaged_spectra"), static_cast<int>(m_analysis.averaged_frames()));
    m_readouts.append_export_info(info);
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

// The plot is redrawn first, then the readout texts are rebuilt if anything changed since the last
// redraw.
void Spectrum_Widget::canvasUpdate() {
    m_plot->canvasUpdate();
    show_readouts();
}

void Spectrum_Widget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

// Turns a number of points into a choice index: with the base size S, a size of 8S gives ratio 8
// and index 3. A size that is not S times a power of two is ignored without a message.
void Spectrum_Widget::setfftsize(int fft_size) {
    const int ratio = fft_size / fft_size_for_index(0);
    if (fft_size % fft_size_for_index(0) != 0 || ratio <= 0 || !std::has_single_bit(unsigned(ratio)))
        return;
    m_settings->set(kFftSizeKey, std::countr_zero(unsigned(ratio)));
}

// Fractions are truncated, since the settings hold whole hertz.
void Spectrum_Widget::setMinMaxFreq(double minfreq, double maxfreq) {
    m_settings->set(kFreqMinKey, static_cast<int>(minfreq));
    m_settings->set(kFreqMaxKey, static_cast<int>(maxfreq));
}

void Spectrum_Widget::setweighting(int weighting) {
    m_settings->set(kWeightingKey, weighting);
}

// Only an exact match of seconds selects a choice; any other value leaves the setting unchanged.
void Spectrum_Widget::setresponsetime(double seconds) {
    for (int i = 0; i < response_time_choices().size(); ++i)
        if (response_time_seconds(i) == seconds)
            m_settings->set(kResponseTimeKey, i);
}

void Spectrum_Widget::setdualchannels(bool enabled) {
    m_settings->set(kDualKey, enabled ? 1 : 0);
}

// Runs before m_analysis.set_fft_size, so a kept reference is checked against the size being
// chosen. A hidden reference of that size is shown again; a shown one of another size is hidden
// with a note, once.
void Spectrum_Widget::apply_fft_size(int fft_size) {
    if (fft_size != this->fft_size() && m_plot->reference_kept()) {
        const int layout = m_plot->reference_trace().layout;
        if (layout == fft_size) {
            m_plot->show_reference();
        } else if (!m_plot->reference_hidden()) {
            m_plot->hide_reference(taken_at(layout));
            m_plot->view_model()->show_note(QStringLiteral("Reference hidden: ") + taken_at(layout));
        }
        reference_changed();
    }
    m_analysis.set_fft_size(fft_size);
    // The level offset depends on the FFT size, so it is recomputed for the new size.
    m_analysis.set_level_offset_db(level_scale_offset_db(m_level_scale, fft_size));
    // A larger FFT reaches further back, so the history grows before the next read.
    keep_enough_history();
}

void Spectrum_Widget::apply_level_scale(int scale) {
    // A reference holds levels of the scale it was taken on.
    if (scale != m_level_scale && !m_plot->reference().empty()) {
        m_plot->clear_reference(QStringLiteral("Reference cleared: level scale changed"));
        reference_changed();
    }
    m_level_scale = scale;
    m_analysis.set_level_offset_db(level_scale_offset_db(scale, fft_size()));
    m_plot->set_level_scale(scale);
}

// The averaging choice index is cast straight to PowerAverage::Mode, so the choice list must
// follow the enum's order.
void Spectrum_Widget::apply_averaging() {
    m_analysis.set_averaging(static_cast<signal::PowerAverage::Mode>(m_settings->integer(kAveragingKey)),
                             m_settings->integer(kAverageCountKey));
}

void Spectrum_Widget::reset_average() {
    m_analysis.reset();
}

// Every readout setting funnels here, and each call passes all of them, so one change re-sends the
// rest unchanged.
void Spectrum_Widget::apply_readouts() {
    m_readouts.set_snap(m_settings->flag(kSnapKey));
    m_readouts.set_peaks(m_settings->flag(kPeakListKey), m_settings->integer(kPeakCountKey),
                         m_settings->integer(kProminenceKey));
    m_readouts.set_harmonics(m_settings->flag(kHarmonicsKey),
                             static_cast<SpectrumReadouts::Lock>(m_settings->integer(kHarmonicsLockKey)),
                             m_settings->integer(kThdLowKey), m_settings->integer(kThdHighKey));
    m_readouts_changed = true;
}

void Spectrum_Widget::attach_readouts() {
    // The analysis' results where they are; their sizes tell a spectrum of
    // the current size from one still to come.
    m_readouts.set_source(&m_analysis.power(0), &m_analysis.levels(), &m_analysis.weighting_curve(),
                          static_cast<double>(SAMPLING_RATE) / fft_size(), m_analysis.showed_difference());
}

// `fraction` is a position across the plot's width; non-finite values are dropped. The source is
// attached first, so snapping reads the newest spectrum even when update() has not run since, as
// while paused.
void Spectrum_Widget::place_marker(double fraction) {
    if (!std::isfinite(fraction))
        return;
    attach_readouts();
    if (m_readouts.add_marker(m_plot->horizontal_transform().toPlot(fraction))) {
        m_readouts_changed = true;
        show_readouts();
    }
}

// Markers are compared on screen, not in hertz, so the reach is the same part of the width on any
// frequency scale; a later marker at an equal distance wins because of <=.
void Spectrum_Widget::remove_marker(double fraction) {
    const std::vector<double>& markers = m_readouts.markers();
    double nearest = 0.0, distance = kRemoveReach;
    bool found = false;
    for (double hz : markers) {
        const double d = std::abs(m_plot->horizontal_transform().toScreen(hz) - fraction);
        if (d <= distance) {
            distance = d;
            nearest = hz;
            found = true;
        }
    }
    // The tolerance is 0 because `nearest` is a stored marker frequency itself.
    if (found && m_readouts.remove_marker_near(nearest, 0.0)) {
        m_readouts_changed = true;
        show_readouts();
    }
}

void Spectrum_Widget::clear_markers() {
    m_readouts.clear_markers();
    m_readouts_changed = true;
    show_readouts();
}

// Does nothing until a change has been flagged, which keeps text building to one pass per change.
void Spectrum_Widget::show_readouts() {
    if (!m_readouts_changed)
        return;
    // Markers and peaks in the axis' unit.
    const auto& calibration = audio::Calibration::instance();
    // SPL applies only in single-channel mode with channel 0 calibrated; otherwise levels read in
    // plain dB with no offset.
    const bool spl = !dual_channels() && calibration.calibrated(0);
    m_readouts.set_level_unit(spl ? calibration.offset_db(0) : 0.0, spl ? QStringLiteral(" SPL") : QString());
    m_readouts_changed = false;
    // Marker positions go to the view as fractions of the width, the same measure place_marker and
    // remove_marker receive.
    QVariantList positions;
    for (double hz : m_readouts.markers())
        positions << m_plot->horizontal_transform().toScreen(hz);
    m_plot->view_model()->setReadouts(positions, m_readouts.marker_lines(), m_readouts.peak_lines(),
                                      m_readouts.harmonic_lines());
}

// The spin boxes may hold min above max: min 5000 and max 100 give a shown range of 100 to 5000
// Hz. The analysis only needs the upper end.
void Spectrum_Widget::apply_frequency_range() {
    const double lower = std::min(minfreq(), maxfreq());
    const double higher = std::max(minfreq(), maxfreq());
    m_analysis.set_max_frequency(higher);
    m_plot->setfreqrange(lower, higher);
    m_readouts_changed = true;
}

void Spectrum_Widget::apply_dual_channels(bool enabled) {
    m_analysis.set_dual_channels(enabled);
    m_plot->set_relative_levels(enabled);
    // Peaks are turned off in dual-channel mode, and the baseline moves from display units to data
    // units; switching back restores both.
    if (enabled) {
        m_plot->set_peaks_enabled(false);
        m_plot->set_baseline_dataUnits(0.0);
    } else {
        m_plot->set_peaks_enabled(true);
        m_plot->set_baseline_displayUnits(0.0);
    }
}

void Spectrum_Widget::handle_new_data(const Array2D& /*block*/) {
    if (!m_buffer)
        return;
    // `available` is the number of frames written since the last read; a negative value means the
    // buffer's offset went back, and reading restarts from there.
    const std::int64_t index = m_buffer->ringbuffer.offset();
    const std::int64_t available = index - m_old_index;
    if (available < 0) {
        // The history started again.
        m_old_index = index;
        return;
    }
    // Whole hops only: with a hop of 1024 and 2500 frames available, two frames are read,
    // m_old_index advances by 2048, and the remaining 452 wait for the next block.
    const std::int64_t frames = available / hop();
    if (frames == 0)
        return;
    // Oldest first: only the first read may grow the history (it reaches
    // back furthest), so every view stays valid until the analysis is done.
    m_frames.clear();
    for (std::int64_t i = 0; i < frames; ++i) {
        m_frames.push_back(m_buffer->data_indexed(m_old_index, fft_size()));
        m_old_index += hop();
    }
    m_analysis.process(m_frames);
    // The plot is fed even while paused; only the readouts stop, so markers keep their last
    // readings.
    m_plot->setdata(freq(), m_analysis.levels(), m_analysis.peak_frequency(), m_analysis.pitch());
    if (m_plot->paused())
        return;
    attach_readouts();
    if (!m_readouts.active())
        return;
    const double bin_hz = static_cast<double>(SAMPLING_RATE) / fft_size();
    const double lower = std::min(minfreq(), maxfreq());
    const double higher = std::max(minfreq(), maxfreq());
    // The shown range becomes whole bins inside it: with bin_hz 10, lower 25 Hz gives first bin 3
    // and higher 1000 Hz gives last bin 100.
    m_readouts.update(static_cast<std::size_t>(std::ceil(lower / bin_hz)),
                      static_cast<std::size_t>(std::floor(higher / bin_hz)), m_analysis.pitch());
    m_readouts_changed = true;
}

}  // namespace veltrane::views
