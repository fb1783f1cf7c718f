/*
 * Draws band levels as bars on a logarithmic frequency axis, with peak-hold bars behind them and a
 * stored reference trace that can be held, hidden or cleared. Two private axes, m_horizontal and
 * m_vertical, turn frequencies and levels into screen fractions. setdata caches band edges and
 * their screen positions, recomputes them only when the edges change, and hands bar heights and
 * colour fractions to both curves. setspecrange keeps the private vertical axis in step with the
 * drawn one and rebuilds the reference. The reference calls pass through to StoredTraceLine, and
 * export_csv writes levels, peaks and any shown reference per band.
 */
#include "views/octave/histplot.h"

#include <algorithm>
#include <cmath>

#include "core/csvwriter.h"
#include "plotting/filledcurve.h"
#include "plotting/frequencyformat.h"
#include "plotting/histplotdata.h"
#include "plotting/storedtraceline.h"
#include "scales/linearscale.h"
#include "scales/logarithmicscale.h"
#include "views/common/calibratedaxis.h"
#include "views/common/weightingcurve.h"

namespace veltrane::views {

HistPlot::HistPlot(QObject* parent)
    : QObject(parent),
      m_view_model(new plotting::HistPlot_Data(this)),
      m_vertical(0.0, 1.0, 1.0, 0.0, 0.0, this),
      m_horizontal(kMinFrequency, kMaxFrequency, 1.0, 0.0, 0.0, this) {
    m_horizontal.setScale(scales::Logarithmic);

    m_view_model->setShowLegend(false);
    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setTrackerFormatter([](double v) { return level_readout(v); });
    vertical->setRange(0.0, 1.0);
    m_level_axis = new CalibratedAxis(
        vertical, [this] { return weighting_axis_title(m_weighting); }, this);

    plotting::Axis* horizontal = m_view_model->horizontal_axis();
    horizontal->setName(QStringLiteral("Frequency (Hz)"));
    horizontal->setTrackerFormatter([this](double f) { return track_frequency(f); });
    horizontal->setShowMinorGridLines(true);
    horizontal->setRange(kMinFrequency, kMaxFrequency);
    horizontal->setScale(scales::Logarithmic);

    // Peaks first, so the bars are drawn over them.
    m_peak_curve = new plotting::FilledCurve(plotting::CurveType::PEEK);
    m_view_model->add_plot_item(m_peak_curve);
    m_signal_curve = new plotting::FilledCurve(plotting::CurveType::SIGNAL);
    m_view_model->add_plot_item(m_signal_curve);
    m_reference =
        std::make_unique<plotting::StoredTraceLine>(m_view_model, m_horizontal, m_vertical, m_signal_curve);
}

HistPlot::~HistPlot() = default;

void HistPlot::setspecrange(double spec_min, double spec_max) {
    // Reversed bounds are swapped rather than rejected.
    if (spec_min > spec_max)
        std::swap(spec_min, spec_max);
    m_view_model->vertical_axis()->setRange(spec_min, spec_max);
    // The private axis must match the drawn one, or heights() would place bars on a different
    // scale.
    m_vertical.setRange(spec_min, spec_max);
    m_reference->rebuild();
}

void HistPlot::setweighting(int weighting) {
    m_weighting = weighting;
    m_level_axis->refresh();
}

// toScreen gives a fraction that is then flipped with 1 - v, the same convention the bars and the
// reference use.
std::vector<double> HistPlot::heights(std::span<const double> levels) const {
    std::vector<double> h(levels.size());
    m_vertical.toScreen(levels, h);
    for (double& v : h)
        v = 1.0 - v;
    return h;
}

void HistPlot::setdata(std::span<const double> fl, std::span<const double> fh, std::span<const double> fm,
                       const QStringList& fc, std::span<const double> y) {
    // Screen edges and centres are recomputed only when the band edges differ from the cached
    // ones.
    if (!std::equal(fl.begin(), fl.end(), m_fl.begin(), m_fl.end()) ||
        !std::equal(fh.begin(), fh.end(), m_fh.begin(), m_fh.end())) {
        m_fl.assign(fl.begin(), fl.end());
        m_fh.assign(fh.begin(), fh.end());
        m_left = m_horizontal.toScreen(fl);
        m_right = m_horizontal.toScreen(fh);
        m_centres.resize(m_left.size());
        for (std::size_t i = 0; i < m_centres.size(); ++i)
            m_centres[i] = (m_left[i] + m_right[i]) / 2;
    }
    m_fm.assign(fm.begin(), fm.end());
    m_band_labels = fc;
    m_levels.assign(y.begin(), y.end());

    const double floor = m_vertical.coord_min();
    const double highest = y.empty() ? floor : *std::max_element(y.begin(), y.end());
    // With floor -100 and highest -40, spread is 60.001 and -70 gives z of about 0.5; the 0.001
    // prevents division by zero when all levels sit at the floor.
    const double spread = std::abs(highest - floor) + 0.001;
    std::vector<double> z(y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        z[i] = (y[i] - floor) / spread;

    std::vector<double> top = heights(y);
    m_view_model->setBarLabels(m_centres, fc, top);
    m_signal_curve->setData(m_left, m_right, std::move(top), std::move(z), 1.0);

    // Peaks are updated from the levels of each call.
    m_peaks.compute_peaks(y);
    m_peak_curve->setData(m_left, m_right, heights(m_peaks.peak()), m_peaks.peak_int(), 1.0);
}

std::string HistPlot::export_csv(std::span<const double> floor_db) const {
    // A hidden reference belongs to other bands: not exported.
    static const plotting::StoredTrace kNone;
    const plotting::StoredTrace& reference = m_reference->hidden() ? kNone : m_reference->trace();
    CsvWriter csv = reference.empty() ? CsvWriter{"band_low_hz", "band_high_hz", "mid_band_hz",
                                                  "label",       "level_db",     "peak_db"}
                                      : CsvWriter{"band_low_hz", "band_high_hz", "mid_band_hz", "label",
                                                  "level_db",    "peak_db",      "reference_db"};
    const std::vector<double>& peak = m_peaks.peak();
    const double offset = m_level_axis->offset_db();
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        // Per-band floors are used only when there is one per level; otherwise -HUGE_VAL is
        // passed.
        const double floor = floor_db.size() == m_levels.size() ? floor_db[i] : -HUGE_VAL;
        // Level and peak both have the calibrated axis offset added.
        csv << m_fl[i] << m_fh[i] << m_fm[i] << m_band_labels.value(static_cast<int>(i))
            << unfloored_level(m_levels[i], floor) + offset << unfloored_level(peak[i], floor) + offset;
        if (!reference.empty())
            reference.write_level(csv, i, floor, offset);
        csv.end_row();
    }
    return csv.text();
}

void HistPlot::hold_reference(int bands_per_octave, int weighting) {
    // Holding before any data has arrived does nothing.
    if (!m_levels.empty())
        set_reference(m_fl, m_fh, m_levels, bands_per_octave, weighting);
}

void HistPlot::set_reference(std::span<const double> fl, std::span<const double> fh,
                             std::span<const double> y, int bands_per_octave, int weighting) {
    m_reference->hold(plotting::StoredTrace::make(QString::fromLatin1(plotting::StoredTrace::kReferenceName),
                                                  fl, fh, y, bands_per_octave, weighting));
    m_view_model->clear_note();
}

void HistPlot::clear_reference(const QString& note) {
    // The note is shown only when a reference was actually held and the note is not empty.
    if (m_reference->held() && !note.isEmpty())
        m_view_model->show_note(note);
    m_reference->clear();
}

void HistPlot::show_note(const QString& note) {
    m_view_model->show_note(note);
}

void HistPlot::hide_reference(const QString& note) {
    m_reference->hide(note);
}

void HistPlot::show_reference() {
    m_reference->show();
}

bool HistPlot::reference_hidden() const {
    return m_reference->hidden();
}

bool HistPlot::reference_kept() const {
    return m_reference->held();
}

const std::vector<double>& HistPlot::reference() const {
    static const std::vector<double> kNone;
    // A hidden reference reads as empty here, while reference_trace still returns it.
    return m_reference->hidden() ? kNone : m_reference->trace().levels;
}

const plotting::StoredTrace& HistPlot::reference_trace() const {
    return m_reference->trace();
}

plotting::Curve* HistPlot::reference_curve() const {
    return m_reference->curve();
}

QString HistPlot::track_frequency(double frequency) const {
    const QString text = plotting::format_frequency(frequency);
    // upper_bound assumes m_fl ascending; with bands 100-200 and 200-400 Hz, 250 Hz lands after
    // both lower edges, so i is 1 and, being below 400, it is labelled with the second band.
    const auto band = std::upper_bound(m_fl.begin(), m_fl.end(), frequency);
    if (band == m_fl.begin())
        return text;
    const auto i = static_cast<std::size_t>(band - m_fl.begin() - 1);
    // Frequencies in a gap above a band's upper edge, or bands without a label, show the frequency
    // alone.
    if (frequency >= m_fh[i] || static_cast<qsizetype>(i) >= m_band_labels.size())
        return text;
    return QStringLiteral("%1, band %2").arg(text, m_band_labels[static_cast<int>(i)]);
}

}  // namespace veltrane::views
