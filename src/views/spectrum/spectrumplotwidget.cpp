/*
 * Feeds the spectrum view model. setdata keeps the last bins and levels and caches the bar edges
 * as width fractions, and show_last turns them into bars, peak markers or a line, together with
 * the fmax and pitch labels. Every axis setter updates both the model's axis and the local
 * transform, rebuilds the stored reference line and redraws through show_last, so a paused display
 * still follows its axes. The reference is held by a StoredTraceLine listed beneath whichever
 * curve draws the spectrum. export_csv writes the same last spectrum with its peaks and its
 * reference.
 */
#include "views/spectrum/spectrumplotwidget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/csvwriter.h"
#include "core/error.h"
#include "plotting/curve.h"
#include "plotting/filledcurve.h"
#include "plotting/frequencyformat.h"
#include "plotting/storedtraceline.h"
#include "signal/firstmax.h"
#include "views/common/calibratedaxis.h"
#include "views/common/weightingcurve.h"

namespace veltrane::views {

namespace {

// 1 - transform(v) for each value: the plot measures heights from the top.
std::vector<double> heights(const plotting::CoordinateTransform& t, std::span<const double> values) {
    // out is sized to match values before toScreen fills it.
    std::vector<double> out(values.size());
    t.toScreen(values, out);
    // Flips a fraction measured from the top into a height, e.g. 0.25 from the top becomes 0.75.
    for (double& h : out)
        h = 1.0 - h;
    return out;
}

}  // namespace

SpectrumPlotWidget::SpectrumPlotWidget(QObject* parent)
    : QObject(parent), m_view_model(new Spectrum_Data(this)) {
    m_view_model->setShowLegend(false);

    plotting::Axis* vertical = m_view_model->vertical_axis();
    // The level range starts at 0..1, matching m_vertical's initial bounds, until setspecrange
    // replaces both.
    vertical->setTrackerFormatter([](double v) { return level_readout(v); });
    vertical->setRange(0.0, 1.0);
    // The title lambda reads the current weighting and level scale. setweighting and
    // set_level_scale therefore only store the value and call refresh.
    m_level_axis = new CalibratedAxis(
        vertical, [this] { return weighting_axis_title(m_weighting, m_level_scale); }, this);

    plotting::Axis* horizontal = m_view_model->horizontal_axis();
    horizontal->setName(QStringLiteral("Frequency (Hz)"));
    horizontal->setTrackerFormatter(&plotting::format_frequency);
    horizontal->setShowMinorGridLines(true);
    // 0..22000 Hz matches the initial bounds of m_horizontal, and setfreqrange keeps the two in
    // step.
    horizontal->setRange(0.0, 22000.0);

    // Both belong to the model; the peak bars come first, behind the signal.
    m_signal_curve = new plotting::FilledCurve(plotting::CurveType::SIGNAL, m_view_model);
    m_peak_curve = new plotting::FilledCurve(plotting::CurveType::PEEK, m_view_model);
    m_view_model->add_plot_item(m_signal_curve);
    m_view_model->insert_plot_item(0, m_peak_curve);
    // The line curve is created but not listed here. set_line_style swaps it in for the bars.
    m_line_curve = new plotting::Curve(m_view_model);
    m_line_curve->setName(QStringLiteral("Spectrum"));
    // The reference draws through the same two transforms and starts beneath the signal curve.
    // set_line_style moves it beneath the line curve through set_beneath.
    m_reference =
        std::make_unique<plotting::StoredTraceLine>(m_view_model, m_horizontal, m_vertical, m_signal_curve);
}

void SpectrumPlotWidget::set_line_style(bool line) {
    if (line == m_line_style)
        return;
    m_line_style = line;
    Spectrum_Data* model = m_view_model;
    // The stored traces stay listed beneath whichever draws the spectrum.
    if (line) {
        // The line takes the signal curve's slot, so the items around it keep their order. The
        // peak curve is removed as well, since a line has no peak markers.
        const int at = static_cast<int>(model->plotItems().indexOf(m_signal_curve));
        model->insert_plot_item(at, m_line_curve);
        model->remove_plot_item(m_signal_curve);
        model->remove_plot_item(m_peak_curve);
    } else {
        // Back to bars: the signal curve takes the line's slot. The peak curve returns at index 0
        // only while peaks are enabled, the same place set_peaks_enabled uses.
        const int at = static_cast<int>(model->plotItems().indexOf(m_line_curve));
        model->insert_plot_item(at, m_signal_curve);
        model->remove_plot_item(m_line_curve);
        if (m_peaks_enabled)
            model->insert_plot_item(0, m_peak_curve);
    }
    // The cast gives both branches of the conditional one pointer type.
    m_reference->set_beneath(line ? static_cast<QObject*>(m_line_curve) : m_signal_curve);
    model->setLineStyle(line);
    // Redrawn at once, because show_last feeds the line and the bars from different data.
    show_last();
}

SpectrumPlotWidget::~SpectrumPlotWidget() = default;

void SpectrumPlotWidget::setfreqscale(const scales::FrequencyScale& scale) {
    m_view_model->horizontal_axis()->setScale(scale);
    m_horizontal.setScale(scale);
    // The cached edges are fractions of the old scale, so they are marked stale and show_last
    // rebuilds them from m_edges_x.
    m_edges_valid = false;
    m_reference->rebuild();
    show_last();
}

void SpectrumPlotWidget::setfreqrange(double minfreq, double maxfreq) {
    m_view_model->horizontal_axis()->setRange(minfreq, maxfreq);
    m_horizontal.setRange(minfreq, maxfreq);
    m_edges_valid = false;
    m_reference->rebuild();
    show_last();
}

void SpectrumPlotWidget::setspecrange(double spec_min, double spec_max) {
    // Swapped so that the axis and the transform both get min before max, e.g. (0, -120) becomes
    // (-120, 0).
    if (spec_min > spec_max)
        std::swap(spec_min, spec_max);
    m_view_model->vertical_axis()->setRange(spec_min, spec_max);
    // Only the vertical transform changes, so the horizontal bar edges stay valid.
    m_vertical.setRange(spec_min, spec_max);
    m_reference->rebuild();
    show_last();
}

void SpectrumPlotWidget::setweighting(int weighting) {
    m_weighting = weighting;
    m_level_axis->refresh();
}

void SpectrumPlotWidget::set_level_scale(int scale) {
    m_level_scale = scale;
    m_level_axis->refresh();
}

void SpectrumPlotWidget::set_relative_levels(bool relative) {
    m_level_axis->set_relative(relative);
}

void SpectrumPlotWidget::setShowFreqLabel(bool show) {
    m_view_model->setShowFrequencyTracker(show);
}

void SpectrumPlotWidget::setShowPitchLabel(bool show) {
    m_view_model->setShowPitchTracker(show);
}

void SpectrumPlotWidget::set_peaks_enabled(bool enabled) {
    m_peaks_enabled = enabled;
    // While the line is shown, only the flag is stored. set_line_style reads it when returning to
    // bars.
    const bool listed = m_view_model->plotItems().contains(m_peak_curve);
    if (m_line_style)
        return;  // no peak markers on a line
    if (enabled && !listed)
        m_view_model->insert_plot_item(0, m_peak_curve);
    else if (!enabled && listed)
        m_view_model->remove_plot_item(m_peak_curve);
}

void SpectrumPlotWidget::set_baseline_displayUnits(double /*value*/) {
    m_baseline = Baseline::PLOT_BOTTOM;
    show_last();
}

void SpectrumPlotWidget::set_baseline_dataUnits(double /*value*/) {
    m_baseline = Baseline::DATA_ZERO;
    show_last();
}

QString SpectrumPlotWidget::fmax_text(double fmax) {
    char text[64];
    // Below 200 Hz one decimal is kept, e.g. 187.5 Hz. From 200 up the value is rounded first,
    // e.g. 1000.4 reads 1000 Hz.
    if (fmax < 200.0)
        std::snprintf(text, sizeof text, "%.1f Hz", fmax);
    else
        // The default rounding mode breaks ties to even.
        std::snprintf(text, sizeof text, "%.0f Hz", std::nearbyint(fmax));
    return QString::fromLatin1(text);
}

double SpectrumPlotWidget::baseline_fraction() const {
    // PLOT_BOTTOM gives the fixed base 1.0. DATA_ZERO gives 1 minus the screen fraction of 0 dB,
    // the same flip that heights applies to the bars.
    return m_baseline == Baseline::PLOT_BOTTOM ? 1.0 : 1.0 - m_vertical.toScreen(0.0);
}

void SpectrumPlotWidget::bin_edges(std::span<const double> x, std::vector<double>& left,
                                   std::vector<double>& right) {
    // Each inner edge is the midpoint of neighbouring bins. For example, bins at 0, 10 and 20 Hz
    // give left edges 1e-10, 5 and 15 and right edges 5, 15 and 24000.
    const std::size_t n = x.size();
    left.resize(n);
    right.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        left[i] = i == 0 ? kFirstLeftEdge : (x[i - 1] + x[i]) / 2;
    for (std::size_t i = 0; i + 1 < n; ++i)
        right[i] = left[i + 1];
    // With no bins, both vectors are left empty.
    if (n > 0)
        right[n - 1] = kLastRightEdge;
}

void SpectrumPlotWidget::update_edges(std::span<const double> x) {
    // The cache is reused only while it is valid and x equals, element by element, the bins it was
    // built for. Any other count or frequency rebuilds it.
    if (m_edges_valid && std::equal(x.begin(), x.end(), m_edges_x.begin(), m_edges_x.end()))
        return;
    m_edges_x.assign(x.begin(), x.end());
    bin_edges(x, m_left, m_right);
    // The edges are converted in place from Hz to width fractions.
    m_horizontal.toScreen(m_left, m_left);
    m_horizontal.toScreen(m_right, m_right);
    m_edges_valid = true;
}

void SpectrumPlotWidget::setdata(std::span<const double> x, std::span<const double> y, double fmax,
                                 double fpitch) {
    // While paused nothing is stored, so show_last keeps drawing the spectrum from before the
    // pause.
    if (m_paused)
        return;
    // Checked before anything is stored, so a throw leaves the previous spectrum, labels and edges
    // intact.
    if (x.size() != y.size())
        throw Error("SpectrumPlotWidget::setdata: one level per bin is required");
    m_fmax = fmax;
    m_fpitch = fpitch;
    update_edges(x);
    m_y.assign(y.begin(), y.end());
    // Peaks are computed only while enabled. After a change in bin count with peaks off, the peak
    // state can differ in size from m_y, and show_last and export_csv both check for this.
    if (m_peaks_enabled)
        m_peaks.compute_peaks(y);
    show_last();
}

void SpectrumPlotWidget::show_last() {
    if (m_edges_x.empty())
        return;  // nothing to show yet
    if (!m_edges_valid)
        update_edges(std::vector<double>(m_edges_x));

    m_view_model->setFmax(fmax_text(m_fmax), m_horizontal.toScreen(m_fmax));
    // Without a pitch the label reads "--" at the left edge.
    const bool pitched = std::isfinite(m_fpitch) && m_fpitch > 0.0;
    m_view_model->setFpitch(plotting::format_pitch(m_fpitch),
                            pitched ? m_horizontal.toScreen(m_fpitch) : 0.0);

    if (m_line_style) {
        // Through the bin centres (0 Hz sits at the left edge of a log axis).
        std::vector<double> x(m_edges_x.size());
        m_horizontal.toScreen(m_edges_x, x);
        std::vector<double> y = heights(m_vertical, m_y);
        // The return skips the bar and peak data, which are not listed while the line is shown.
        m_line_curve->swapData(x, y);
        return;
    }

    const double base = baseline_fraction();
    // m_y is non-empty here, since it has the length of m_edges_x. z maps each level across the
    // span from the axis bottom to the spectrum's first maximum. For example, with a lowest of
    // -120 and a highest of -20, a level of -70 gives 50/100.001, about 0.5. The 0.001 keeps the
    // divisor positive when the two coincide.
    const double lowest = m_vertical.coord_min();
    const double highest = m_y[signal::first_max_index(m_y)];
    const double scale = 1.0 / (std::abs(highest - lowest) + 0.001);
    std::vector<double> z(m_y.size());
    for (std::size_t i = 0; i < m_y.size(); ++i)
        z[i] = (m_y[i] - lowest) * scale;
    m_signal_curve->setData(m_left, m_right, heights(m_vertical, m_y), std::move(z), base);

    // The peak state matches the bars unless peaks were off when the bin
    // count last changed.
    if (m_peaks_enabled && m_peaks.peak().size() == m_y.size())
        m_peak_curve->setData(m_left, m_right, heights(m_vertical, m_peaks.peak()), m_peaks.peak_int(), base);
}

std::string SpectrumPlotWidget::export_csv(const std::function<double(double)>& floor_db) const {
    // A hidden reference belongs to other bins: not exported.
    static const plotting::StoredTrace kNone;
    const plotting::StoredTrace& reference = m_reference->hidden() ? kNone : m_reference->trace();
    // The reference column is added only when a visible reference is held.
    CsvWriter csv = reference.empty() ? CsvWriter{"frequency_hz", "level_db", "peak_db"}
                                      : CsvWriter{"frequency_hz", "level_db", "peak_db", "reference_db"};
    const std::vector<double>& peak = m_peaks.peak();
    const bool peaks = m_peaks_enabled && peak.size() == m_y.size();
    // In the axis' unit: dB SPL once calibrated.
    const double offset = m_level_axis->offset_db();
    // One row per bin of the last spectrum. m_edges_x has the same length as m_y.
    for (std::size_t i = 0; i < m_y.size(); ++i) {
        // Without floor_db the floor is -inf, so no level is compared with a real floor.
        const double floor = floor_db ? floor_db(m_edges_x[i]) : -std::numeric_limits<double>::infinity();
        csv << m_edges_x[i] << unfloored_level(m_y[i], floor) + offset;
        if (peaks)
            csv << unfloored_level(peak[i], floor) + offset;
        else
            csv.empty();
        if (!reference.empty())
            reference.write_level(csv, i, floor, offset);
        csv.end_row();
    }
    return csv.text();
}

void SpectrumPlotWidget::hold_reference(int fft_size, int weighting) {
    // m_y stays empty until setdata first stores a spectrum, so before that nothing is held.
    if (m_y.empty())
        return;
    set_reference(m_edges_x, m_y, fft_size, weighting);
}

void SpectrumPlotWidget::set_reference(std::span<const double> x, std::span<const double> y, int fft_size,
                                       int weighting) {
    std::vector<double> left, right;
    // The stored trace gets edges in Hz, computed as for the bars but without conversion to screen
    // fractions.
    bin_edges(x, left, right);
    m_reference->hold(plotting::StoredTrace::make(QString::fromLatin1(plotting::StoredTrace::kReferenceName),
                                                  left, right, y, fft_size, weighting));
    // Removes any note left by an earlier clear_reference.
    m_view_model->clear_note();
}

void SpectrumPlotWidget::clear_reference(const QString& note) {
    // The note appears only when a reference was really held, so clearing nothing stays silent.
    if (m_reference->held() && !note.isEmpty())
        m_view_model->show_note(note);
    m_reference->clear();
}

void SpectrumPlotWidget::hide_reference(const QString& note) {
    m_reference->hide(note);
}

void SpectrumPlotWidget::show_reference() {
    m_reference->show();
}

bool SpectrumPlotWidget::reference_hidden() const {
    return m_reference->hidden();
}

bool SpectrumPlotWidget::reference_kept() const {
    return m_reference->held();
}

const std::vector<double>& SpectrumPlotWidget::reference() const {
    static const std::vector<double> kNone;
    // A hidden reference yields a static empty vector, so callers see no levels.
    return m_reference->hidden() ? kNone : m_reference->trace().levels;
}

const plotting::StoredTrace& SpectrumPlotWidget::reference_trace() const {
    return m_reference->trace();
}

plotting::Curve* SpectrumPlotWidget::reference_curve() const {
    return m_reference->curve();
}

}  // namespace veltrane::views
