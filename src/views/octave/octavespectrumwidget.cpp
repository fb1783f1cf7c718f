/*
 * Measures the first input channel in fractional-octave bands and hands the levels to a HistPlot
 * for drawing. Settings declared through ViewSettings call the apply_ methods, which keep the
 * filter bank, the per-band buffers, the per-octave smoothing factors and kernels, and the power
 * average sized to the current band count. Each block goes through handle_new_data: band
 * filtering, squaring, exponential smoothing and block means, then the averaging mode, then dB
 * with optional weighting, then setdata on the plot. A held reference lives in the HistPlot and
 * belongs to one band count; changing bands or restoring state shows it, hides it with a note, or
 * drops it.
 */
#include "views/octave/octavespectrumwidget.h"

#include <spdlog/logger.h>
#include <QAction>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/constants.h"
#include "core/log.h"
#include "extensions/expsmoothingconv.h"
#include "plotting/histplotdata.h"
#include "plotting/storedtrace.h"
#include "views/common/exportlevels.h"
#include "views/common/settingsrows.h"
#include "views/common/viewsettings.h"
#include "views/octave/histplot.h"

namespace veltrane::views {

namespace {
// The band count a held reference belongs to. Levels stored under the older
// key were taken on base-two bands, which no band set has any more.
const QString kReferenceBandsKey = QStringLiteral("referenceBands");
// Read only in restoreState, to tell the user why a reference stored under it is gone.
const QString kBaseTwoReferenceKey = QStringLiteral("referenceBandsPerOctave");
const QString kBandsKey = QStringLiteral("bandsPerOctave");
const QString kMinKey = QStringLiteral("Min");
const QString kMaxKey = QStringLiteral("Max");
const QString kWeightingKey = QStringLiteral("weighting");
const QString kAveragingKey = QStringLiteral("averaging");
const QString kAverageCountKey = QStringLiteral("averageCount");
constexpr int kDefaultAverageCount = 16;
// The choices are 1, 3, 6, 12 and 24, the same counts valid_bands_per_octave accepts.
constexpr int kBandChoices = 5;
constexpr int kDefaultBandsIndex = 1;
constexpr int kDefaultResponseIndex = 3;
}  // namespace

OctaveSpectrum_Widget::OctaveSpectrum_Widget(QObject* parent)
    : docks::AudioWidget(parent),
      PlotZoneSpect(new HistPlot(this)),
      m_settings(new ViewSettings(QStringLiteral("Octave Spectrum settings"),
                                  logging::get("veltrane.octavespectrum_settings"), this)) {
    // Seeds the plot with the members' default range and weighting.
    PlotZoneSpect->setspecrange(m_spec_min, m_spec_max);
    PlotZoneSpect->setweighting(m_weighting);
    // Capacity for one buffer, so the per-band resize in handle_new_data need not reallocate for
    // blocks of up to FRAMES_PER_BUFFER samples.
    m_squares.reserve(FRAMES_PER_BUFFER);
    // Sizes the band buffers, labels, smoothing factors and average before any block can arrive;
    // handle_new_data indexes them by band without checks.
    apply_bands_per_octave(kDefaultBandsPerOctave);
    m_hold_action = new QAction(QStringLiteral("Hold reference"), this);
    m_clear_action = new QAction(QStringLiteral("Clear reference"), this);
    connect(m_hold_action, &QAction::triggered, this, &OctaveSpectrum_Widget::hold_reference);
    connect(m_clear_action, &QAction::triggered, this, &OctaveSpectrum_Widget::clear_reference);
    m_reset_action = new QAction(QStringLiteral("Reset average"), this);
    connect(m_reset_action, &QAction::triggered, this, &OctaveSpectrum_Widget::reset_average);
    // The view can ask for a reset too, with the same effect as the action.
    connect(hist_data(), &plotting::HistPlot_Data::reset_average_requested, this,
            &OctaveSpectrum_Widget::reset_average);
    reference_changed();
    // Must come after the actions are created, since add_actions takes their pointers.
    declare_settings();
}

OctaveSpectrum_Widget::~OctaveSpectrum_Widget() = default;

void OctaveSpectrum_Widget::declare_settings() {
    QStringList bands;
    for (int i = 0; i < kBandChoices; ++i)
        bands << QString::number(bands_per_octave_for_index(i));
    m_settings->declare({
        Setting::choice(kBandsKey, QStringLiteral("Bands per octave:"),
                        QStringLiteral("comboBox_bandsperoctave"), bands, kDefaultBandsIndex)
            .logs([](spdlog::logger& log, int index) {
                log.info("bandsperoctavechanged slot {} {}", index, bands_per_octave_for_index(index));
            })
            .applies([this](int index) { apply_bands_per_octave(bands_per_octave_for_index(index)); }),
        Setting::db(kMinKey, QStringLiteral("Min:"), QStringLiteral("spinBox_specmin"),
                    static_cast<int>(kDefaultMin))
            .applies([this](int) { apply_range(); }),
        Setting::db(kMaxKey, QStringLiteral("Max:"), QStringLiteral("spinBox_specmax"),
                    static_cast<int>(kDefaultMax))
            .applies([this](int) { apply_range(); }),
        Setting::choice(kWeightingKey, QStringLiteral("Middle-ear weighting:"), QStringLiteral("weighting"),
                        weighting_choices(), 0)
            .applies([this](int weighting) { apply_weighting(weighting); }),
        Setting::choice(QStringLiteral("response_time"), QStringLiteral("Response time:"),
                        QStringLiteral("response_time"), response_time_choices(), kDefaultResponseIndex)
            .logs([](spdlog::logger& log, int index) {
                log.info("responsetimechanged slot {} {}", index,
                         static_cast<int>(response_time_seconds(index)));
            })
            .applies([this](int index) { apply_response_time(response_time_seconds(index)); }),
        Setting::choice(kAveragingKey, QStringLiteral("Averaging:"), QStringLiteral("averaging"),
                        averaging_choices(), 0)
            .applies([this](int) { apply_averaging(); }),
        Setting::integer(kAverageCountKey, QStringLiteral("Linear average of:"),
                         QStringLiteral("averageCount"), signal::PowerAverage::kMinCount,
                         signal::PowerAverage::kMaxCount, kDefaultAverageCount, QStringLiteral(" updates"))
            .when_done()
            .applies([this](int) { apply_averaging(); }),
    });
    // The same QAction objects that actions() returns, so menu and dialog share their enabled
    // state.
    m_settings->add_actions(QStringLiteral("Reference:"), QStringLiteral("reference"),
                            {m_hold_action, m_clear_action});
    m_settings->add_actions(QStringLiteral("Average:"), QStringLiteral("average"), {m_reset_action});
}

QDialog* OctaveSpectrum_Widget::settings_dialog() const {
    // qobject_cast yields null when the parent is not a QWidget.
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

int OctaveSpectrum_Widget::bands_per_octave_for_index(int index) {
    if (index < 0 || index >= kBandChoices)
        return 0;
    // Index 4 gives 3 << 3 = 24; index 1 gives 3.
    return index == 0 ? 1 : 3 << (index - 1);
}

QObject* OctaveSpectrum_Widget::view_model() {
    return hist_data();
}

plotting::HistPlot_Data* OctaveSpectrum_Widget::hist_data() const {
    return PlotZoneSpect->view_model();
}

bool OctaveSpectrum_Widget::valid_bands_per_octave(int bandsperoctave) {
    return bandsperoctave == 1 || bandsperoctave == 3 || bandsperoctave == 6 || bandsperoctave == 12 ||
           bandsperoctave == 24;
}

double OctaveSpectrum_Widget::alpha(std::size_t band) const {
    // Bands are grouped bpo to an octave, lowest first: at 3 bands per octave, band 7 reads
    // m_alphas[7 / 3] = m_alphas[2].
    return m_alphas[band / static_cast<std::size_t>(m_filters.bandsperoctave())];
}

const std::vector<double>& OctaveSpectrum_Widget::kernel(std::size_t band) const {
    return m_kernels[band / static_cast<std::size_t>(m_filters.bandsperoctave())];
}

void OctaveSpectrum_Widget::setweighting(int weighting) {
    m_settings->set(kWeightingKey, weighting);
}

void OctaveSpectrum_Widget::setbandsperoctave(int bandsperoctave) {
    // Finds the index of the count; a count that is in no choice matches nothing and changes no
    // setting.
    for (int i = 0; i < kBandChoices; ++i)
        if (bands_per_octave_for_index(i) == bandsperoctave)
            m_settings->set(kBandsKey, i);
}

void OctaveSpectrum_Widget::apply_range() {
    // Reads both bounds because either setting's callback calls this; HistPlot accepts them in
    // either order.
    m_spec_min = m_settings->integer(kMinKey);
    m_spec_max = m_settings->integer(kMaxKey);
    PlotZoneSpect->setspecrange(m_spec_min, m_spec_max);
}

void OctaveSpectrum_Widget::apply_weighting(int weighting) {
    m_weighting = weighting;
    PlotZoneSpect->setweighting(weighting);
}

void OctaveSpectrum_Widget::apply_response_time(double seconds) {
    m_response_time = seconds;
    // decs holds each band's decimation factor, so it must already describe the current band
    // count; apply_bands_per_octave sets the filters first.
    const std::vector<int>& decs = m_filters.get_decs();
    const auto bpo = static_cast<std::size_t>(m_filters.bandsperoctave());
    m_alphas.clear();
    m_kernels.clear();
    // Steps one octave at a time and uses the factor of the octave's first band for all of its
    // bands.
    for (std::size_t first = 0; first < decs.size(); first += bpo) {
        const int dec = decs[first];
        // The response time in samples at the band's decimated rate: one second at decimation 8 is
        // SAMPLING_RATE / 8 samples.
        const double n = seconds * SAMPLING_RATE / dec;
        const double a = extensions::response_alpha(n);
        m_alphas.push_back(a);
        m_kernels.push_back(
            extensions::exp_smoothing_kernel(a, static_cast<std::size_t>(kKernelLength / dec)));
    }
}

void OctaveSpectrum_Widget::apply_bands_per_octave(int bandsperoctave) {
    if (!valid_bands_per_octave(bandsperoctave))
        return;
    // Compares with the count still in the filters, so only a real change touches the reference. A
    // reference of the new count is shown again; one of another count is hidden and noted once,
    // and left alone if it is already hidden.
    if (bandsperoctave != m_filters.bandsperoctave() && PlotZoneSpect->reference_kept()) {
        const int layout = PlotZoneSpect->reference_trace().layout;
        if (layout == bandsperoctave) {
            PlotZoneSpect->show_reference();
        } else if (!PlotZoneSpect->reference_hidden()) {
            PlotZoneSpect->hide_reference(taken_at(layout));
            PlotZoneSpect->show_note(QStringLiteral("Reference hidden: ") + taken_at(layout));
        }
        reference_changed();
    }
    // From here every per-band buffer is rebuilt at the new band count and zeroed, so smoothing
    // and averaging restart.
    m_filters.setbandsperoctave(bandsperoctave);
    m_dispbuffers.assign(static_cast<std::size_t>(m_filters.nbands()), 0.0);
    m_levels.assign(m_dispbuffers.size(), 0.0);
    m_labels.clear();
    for (const std::string& label : m_filters.f_nominal())
        m_labels << QString::fromStdString(label);
    // Must follow setbandsperoctave so the factors and kernels match the new decimation layout.
    apply_response_time(m_response_time);
    m_update.assign(m_dispbuffers.size(), 0.0);
    m_averaged.assign(m_dispbuffers.size(), 0.0);
    // Keeps the chosen mode and count and changes only the number of bands.
    m_average.configure(m_dispbuffers.size(), m_average.mode(), m_average.count());
}

void OctaveSpectrum_Widget::apply_averaging() {
    // The averaging combo index is cast straight to Mode, so the order of the choices has to
    // follow the enum's values.
    m_average.configure(m_dispbuffers.size(),
                        static_cast<signal::PowerAverage::Mode>(m_settings->integer(kAveragingKey)),
                        m_settings->integer(kAverageCountKey));
}

void OctaveSpectrum_Widget::reset_average() {
    // Zeroing the smoothed mean squares also restarts the exponential average, which max hold is
    // fed from.
    std::fill(m_dispbuffers.begin(), m_dispbuffers.end(), 0.0);
    m_average.reset();
}

void OctaveSpectrum_Widget::handle_new_data(const Array2D& block) {
    // An empty block has nothing to measure; the levels on screen stay as they were.
    if (block.rows() == 0 || block.cols() == 0)
        return;

    // Only the first channel is filtered; out.y holds each band's samples.
    const auto out = m_filters.filter(block.row(0));
    const auto bpo = static_cast<std::size_t>(m_filters.bandsperoctave());
    for (std::size_t b = 0; b < m_dispbuffers.size(); ++b) {
        const std::vector<double>& y = out.y[b];
        m_squares.resize(y.size());
        std::transform(y.begin(), y.end(), m_squares.begin(), [](double s) { return s * s; });
        // Smooths the squared samples, starting from the band's previous value, with its octave's
        // kernel and factor; the result carries over to the next block.
        m_dispbuffers[b] = extensions::exp_smoothed_value(m_kernels[b / bpo], m_alphas[b / bpo], m_squares,
                                                          m_dispbuffers[b]);
        double sum = 0.0;
        for (double s : m_squares)
            sum += s;
        // The plain mean square of this block, used by linear and infinite averaging; a band with
        // no samples gives 0.
        m_update[b] = m_squares.empty() ? 0.0 : sum / static_cast<double>(m_squares.size());
    }
    using Mode = signal::PowerAverage::Mode;
    // Exponential shows the smoothed values as they are, max hold feeds the smoothed values to the
    // average, and linear and infinite average the block means.
    switch (m_average.mode()) {
        case Mode::Exponential:
            m_averaged = m_dispbuffers;
            break;
        case Mode::MaxHold:
            m_average.add(m_dispbuffers);
            m_average.read(m_averaged);
            break;
        case Mode::Linear:
        case Mode::Infinite:
            m_average.add(m_update);
            m_average.read(m_averaged);
            break;
    }

    // Weighting 0 is none, 1 is A, 2 is B and any other value is C; each table is read with one dB
    // offset per band.
    const std::vector<double>* weights = m_weighting == 0   ? nullptr
                                         : m_weighting == 1 ? &m_filters.A()
                                         : m_weighting == 2 ? &m_filters.B()
                                                            : &m_filters.C();
    for (std::size_t b = 0; b < m_dispbuffers.size(); ++b)
        m_levels[b] = 10.0 * std::log10(m_averaged[b] + 1e-30) + (weights ? (*weights)[b] : 0.0);

    PlotZoneSpect->setdata(m_filters.flow(), m_filters.fhigh(), m_filters.fi(), m_labels, m_levels);
}

std::string OctaveSpectrum_Widget::export_csv() const {
    // Levels are 10 log10(mean square + 1e-30) plus the weighting at the band centre.
    std::vector<double> floor_db(static_cast<std::size_t>(m_filters.nbands()), -300.0);
    const std::vector<double>* weights = m_weighting == 0   ? nullptr
                                         : m_weighting == 1 ? &m_filters.A()
                                         : m_weighting == 2 ? &m_filters.B()
                                                            : &m_filters.C();
    // Stops at the shorter of the two lists; without weighting the floor stays -300 dB.
    for (std::size_t b = 0; weights && b < floor_db.size() && b < weights->size(); ++b)
        floor_db[b] += (*weights)[b];
    return PlotZoneSpect->export_csv(floor_db);
}

docks::ExportInfo OctaveSpectrum_Widget::export_info() const {
    // Describes how export_csv's numbers were made, from the current weighting, band count,
    // averaging and response time.
    return {
        {QStringLiteral("view"), QStringLiteral("Octave Spectrum")},
        {QStringLiteral("level_reference"), level_reference(1, weighting_letter(m_weighting))},
        {QStringLiteral("level"),
         QStringLiteral("channel 1, 10 log10 of the mean square of the band-filtered signal")},
        {QStringLiteral("weighting"),
         m_weighting == 0 ? QStringLiteral("none")
                          : weighting_name(m_weighting) + QStringLiteral(", at the band centre")},
        {QStringLiteral("bands_per_octave"), m_filters.bandsperoctave()},
        {QStringLiteral("bands"),
         QStringLiteral("IEC 61260-1:2014 class 1 band-pass filters, base-10 exact mid-band "
                        "frequencies (mid_band_hz), band edges band_low_hz and band_high_hz; label is "
                        "the ISO 266 nominal name for octave and third-octave bands")},
        {QStringLiteral("averaging"),
         m_average.mode() == signal::PowerAverage::Mode::Exponential
             ? QStringLiteral("exponential, of the mean square")
         : m_average.mode() == signal::PowerAverage::Mode::MaxHold
             ? QStringLiteral(
                   "maximum hold since the last reset of the exponential average, of the mean square")
             : averaging_description(m_average.mode(), m_average.count(), QStringLiteral("updates"))},
        {QStringLiteral("response_time_s"), m_response_time},
        {QStringLiteral("peak_db"), QStringLiteral("each band's peak, held 64 updates, then falling")},
    };
}

void OctaveSpectrum_Widget::canvasUpdate() {
    PlotZoneSpect->draw();
}

void OctaveSpectrum_Widget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

void OctaveSpectrum_Widget::saveState(SettingsStore& settings) {
    // Settings first, then the reference's levels under the band-count key, which restoreState
    // reads back.
    m_settings->save(settings);
    PlotZoneSpect->reference_trace().save(settings, kReferenceBandsKey);
}

void OctaveSpectrum_Widget::restoreState(const SettingsStore& settings) {
    // Settings go first, since the comparison below reads the filters' band count afterwards.
    m_settings->restore(settings);
    // A reference belongs to its bands: one of another band count is kept
    // but hidden until that count is chosen again; one that is not a level
    // per band of its count is dropped.
    const int bands = settings.value<int>(kReferenceBandsKey, 0);
    if (valid_bands_per_octave(bands)) {
        // A filter bank of the stored count, built only for its band edges and its number of
        // bands.
        const signal::Octave_Filters own(bands);
        const std::vector<double> reference =
            plotting::StoredTrace::stored_levels(settings, kReferenceBandsKey, bands, own.flow().size());
        // An empty result means the stored levels do not fit that band count, and the reference is
        // dropped below.
        if (!reference.empty()) {
            PlotZoneSpect->set_reference(own.flow(), own.fhigh(), reference, bands, m_weighting);
            if (bands != m_filters.bandsperoctave())
                PlotZoneSpect->hide_reference(taken_at(bands));
            reference_changed();
            return;
        }
    }
    PlotZoneSpect->clear_reference();
    // The note appears only for settings that have the older key and none of the new one.
    if (!settings.contains(kReferenceBandsKey) && settings.value<int>(kBaseTwoReferenceKey, 0) != 0)
        PlotZoneSpect->show_note(QStringLiteral("Reference cleared: band centres changed"));
    reference_changed();
}

void OctaveSpectrum_Widget::hold_reference() {
    // Right after a change of bands the screen still shows the old ones.
    if (PlotZoneSpect->shown_bands() != m_filters.flow().size())
        return;
    PlotZoneSpect->hold_reference(m_filters.bandsperoctave(), m_weighting);
    reference_changed();
}

void OctaveSpectrum_Widget::clear_reference() {
    PlotZoneSpect->clear_reference();
    reference_changed();
}

void OctaveSpectrum_Widget::reference_changed() {
    // Clear is enabled while a reference is held, whether shown or hidden.
    m_clear_action->setEnabled(PlotZoneSpect->reference_kept());
}

QString OctaveSpectrum_Widget::taken_at(int bands_per_octave) {
    // For example "taken at 24 bands per octave".
    return QStringLiteral("taken at %1 bands per octave").arg(bands_per_octave);
}

}  // namespace veltrane::views
