/*
 * Maps TransferAnalysis results onto the curves of three view models: magnitude, phase and
 * coherence. set_data() keeps the result. place() turns frequencies into x fractions and picks the
 * bins around 20 Hz ... 20 kHz, and build() turns one value vector into a curve broken by NaN
 * points. redraw() rebuilds the live and dimmed curves, and redraw_stored() the stored ones; both
 * must run when the threshold or a vertical range changes, since every y depends on them. The
 * stored trace lives in plotting::StoredTrace, goes to settings as text and back, and export_csv()
 * and readout() read the kept result.
 */
#include "views/transfer/transferfunctionplotwidget.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/csvwriter.h"
#include "plotting/curve.h"
#include "plotting/frequencyformat.h"
#include "scales/logarithmicscale.h"

namespace veltrane::views {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const QString kStoredMagnitudeKey = QStringLiteral("storedMagnitude");
const QString kStoredPhaseKey = QStringLiteral("storedPhase");
const QString kStoredCoherenceKey = QStringLiteral("storedCoherence");
const QString kStoredFftSizeKey = QStringLiteral("storedFftSize");
const QString kStoredName = QStringLiteral("Stored");
const QString kLiveName = QStringLiteral("Live");

QString fixed(const char* format, double value) {
    // + 0.0 turns -0 into 0.
    return QString::asprintf(format, value + 0.0);
}

// Every model gets the same logarithmic frequency axis; only the vertical title, range and tracker
// text differ.
void set_up_axes(plotting::Scope_Data* model, const QString& title, double lo, double hi,
                 plotting::Axis::Formatter formatter) {
    model->setShowLegend(false);
    plotting::Axis* horizontal = model->horizontal_axis();
    horizontal->setName(QStringLiteral("Frequency (Hz)"));
    horizontal->setScale(scales::Logarithmic);
    horizontal->setRange(TransferFunctionPlotWidget::kMinFrequency,
                         TransferFunctionPlotWidget::kMaxFrequency);
    horizontal->setTrackerFormatter(&plotting::format_frequency);
    horizontal->setShowMinorGridLines(true);
    plotting::Axis* vertical = model->vertical_axis();
    vertical->setName(title);
    vertical->setRange(lo, hi);
    vertical->setTrackerFormatter(std::move(formatter));
}

// Values to store: a missing one as the level that stands for none.
std::vector<double> storable(const std::vector<double>& values, double missing) {
    std::vector<double> out(values);
    // With missing at -300, {1.5, NaN, -inf} becomes {1.5, -300, -300}.
    for (double& v : out)
        if (!std::isfinite(v))
            v = missing;
    return out;
}

}  // namespace

TransferFunctionPlotWidget::TransferFunctionPlotWidget(QObject* parent)
    : QObject(parent),
      m_view_model(new TransferFunctionViewModel(this)),
      m_horizontal(kMinFrequency, kMaxFrequency, 1.0, 0.0, 0.0),
      m_vmagnitude(-30.0, 30.0, 1.0, 0.0, 0.0),
      m_vphase(-180.0, 180.0, 1.0, 0.0, 0.0),
      m_vcoherence(0.0, 1.0, 1.0, 0.0, 0.0) {
    // Given the same range and scale as the axes below, so place() and readout() map frequency to
    // width the way the axes draw it.
    m_horizontal.setScale(scales::Logarithmic);
    plotting::Scope_Data* magnitude = m_view_model->magnitude();
    plotting::Scope_Data* phase = m_view_model->phase();
    plotting::Scope_Data* coherence = m_view_model->coherence();
    set_up_axes(magnitude, QStringLiteral("Magnitude (dB)"), -30.0, 30.0,
                [](double v) { return fixed("%.1f dB", v); });
    set_up_axes(phase, QStringLiteral("Phase (°, + leads)"), -180.0, 180.0,
                [](double v) { return fixed("%.0f°", v); });
    set_up_axes(coherence, QStringLiteral("γ²"), 0.0, 1.0, [](double v) { return fixed("%.2f", v); });

    // Fixed order, so each keeps its colour: stored, dimmed, live.
    const auto add = [](plotting::Scope_Data* model) {
        auto* curve = new plotting::Curve(model);
        curve->setData({}, {});
        model->add_plot_item(curve);
        return curve;
    };
    m_stored_magnitude_curve = add(magnitude);
    m_magnitude_dim = add(magnitude);
    m_magnitude_curve = add(magnitude);
    m_stored_phase_curve = add(phase);
    m_phase_dim = add(phase);
    m_phase_curve = add(phase);
    m_stored_coherence_curve = add(coherence);
    m_coherence_curve = add(coherence);

    // The view model asks readout() for the text at a fraction of the width.
    m_view_model->set_readout([this](double fraction) { return readout(fraction); });
}

TransferFunctionPlotWidget::~TransferFunctionPlotWidget() = default;

void TransferFunctionPlotWidget::set_magnitude_range(double lo, double hi) {
    if (lo > hi)
        std::swap(lo, hi);
    // An empty range is widened to one dB, e.g. 6 ... 6 becomes 6 ... 7, so the axis never has
    // zero width.
    if (lo == hi)
        hi = lo + 1.0;
    // Both build()'s transform and the drawn axis take the range, and both curve sets are rebuilt
    // because their y values depend on it.
    m_vmagnitude.setRange(lo, hi);
    m_view_model->magnitude()->vertical_axis()->setRange(lo, hi);
    redraw();
    redraw_stored();
}

void TransferFunctionPlotWidget::set_threshold(double coherence) {
    // The stored curves are blanked by the same threshold, so they are rebuilt too.
    m_threshold = std::clamp(coherence, 0.0, 1.0);
    redraw();
    redraw_stored();
}

void TransferFunctionPlotWidget::set_blanking(Blanking blanking) {
    m_blanking = blanking;
    // Blanking only affects the live dimmed curves, so the stored ones stay as they are.
    redraw();
}

void TransferFunctionPlotWidget::set_unwrapped(bool unwrapped) {
    m_unwrapped = unwrapped;
    // redraw_stored() is still needed when the axis range does not change, because the stored
    // phase's wrap breaks depend on the mode.
    update_phase_range();
    redraw();
    redraw_stored();
}

void TransferFunctionPlotWidget::place(const std::vector<double>& frequency_hz, std::vector<double>& x,
                                       std::size_t& first, std::size_t& end) const {
    x.resize(frequency_hz.size());
    m_horizontal.toScreen(frequency_hz, x);
    // Example with bins every 10 Hz from DC: lower_bound gives index 2 (20 Hz), so first is 1 (10
    // Hz). upper_bound gives index 2001 (20010 Hz), so end is 2002 and that bin is drawn.
    const auto below = std::lower_bound(frequency_hz.begin(), frequency_hz.end(), kMinFrequency);
    const auto above = std::upper_bound(frequency_hz.begin(), frequency_hz.end(), kMaxFrequency);
    // One bin either side, so the lines reach the edges; DC has no place
    // on a logarithmic axis.
    const auto below_index = static_cast<std::size_t>(below - frequency_hz.begin());
    // first is never 0: when no bin lies below 20 Hz, it still skips DC at index 0.
    first = std::max<std::size_t>(1, below_index == 0 ? 0 : below_index - 1);
    end = std::min(frequency_hz.size(), static_cast<std::size_t>(above - frequency_hz.begin()) + 1);
    // A single-bin result gives first 1 and end 1, so nothing is drawn.
    end = std::max(end, first);
}

void TransferFunctionPlotWidget::set_data(const TransferAnalysis::Result& result) {
    if (m_paused)
        return;
    // place() reruns only when the bins change, as after a new FFT size, not on every frame.
    if (result.frequency_hz != m_frequency) {
        m_frequency = result.frequency_hz;
        place(m_frequency, m_x, m_first, m_end);
    }
    m_magnitude = result.magnitude_db;
    m_phase = result.phase_deg;
    m_coherence = result.coherence;
    // The phase range goes first, because the build() calls in redraw() use m_vphase.
    update_phase_range();
    redraw();
    m_view_model->bump_revision();
}

void TransferFunctionPlotWidget::update_phase_range() {
    double lo = -180.0;
    double hi = 180.0;
    if (m_unwrapped) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        // Only bins that are drawn and above the threshold decide the range.
        for (std::size_t k = m_first; k < m_end; ++k) {
            if (std::isfinite(m_phase[k]) && m_coherence[k] >= m_threshold) {
                low = std::min(low, m_phase[k]);
                high = std::max(high, m_phase[k]);
            }
        }
        // When no bin qualifies, the unwrapped axis stays at -180 ... 180.
        if (low <= high) {
            lo = 90.0 * std::floor(low / 90.0);
            hi = 90.0 * std::ceil(high / 90.0);
            // A span under a full turn is widened to 360 around the nearest quarter turn. Example:
            // phases -100 ... 10 give -180 ... 90, a span of 270. The middle is 90 * round(-0.5) =
            // -90, so the axis becomes -270 ... 90.
            if (hi - lo < 360.0) {
                const double middle = 90.0 * std::round((lo + hi) / 180.0);
                lo = middle - 180.0;
                hi = middle + 180.0;
            }
        }
    }
    // An unchanged range returns here, so the stored curves are not rebuilt on every frame.
    if (lo == m_vphase.coord_min() && hi == m_vphase.coord_max())
        return;
    m_vphase.setRange(lo, hi);
    m_view_model->phase()->vertical_axis()->setRange(lo, hi);
    redraw_stored();
}

void TransferFunctionPlotWidget::build(Bins bins, const std::vector<double>& values,
                                       const std::vector<double>& coherence, double threshold, bool wraps,
                                       const plotting::CoordinateTransform& vertical,
                                       plotting::Curve* curve) {
    m_px.clear();
    m_py.clear();
    // An empty bin range hands the curve empty data, which is how hidden curves are cleared.
    if (bins.end > bins.first) {
        m_screen.resize(values.size());
        // Every value is transformed, not just the drawn ones, so m_screen keeps the same indexes
        // as values.
        vertical.toScreen(values, m_screen);
        double previous = kNaN;
        for (std::size_t k = bins.first; k < bins.end; ++k) {
            const bool keep = std::isfinite(values[k]) && coherence[k] >= threshold;
            // A jump of more than half a turn is a wrap, not a change.
            if (keep && wraps && std::abs(values[k] - previous) > 180.0) {
                m_px.push_back(bins.x[k]);
                m_py.push_back(kNaN);
            }
            m_px.push_back(bins.x[k]);
            m_py.push_back(keep ? 1.0 - m_screen[k] : kNaN);
            // previous becomes NaN after a blanked point for the same reason: the next kept point
            // starts a fresh line.
            previous = keep ? values[k] : kNaN;
        }
    }
    curve->swapData(m_px, m_py);
}

void TransferFunctionPlotWidget::redraw() {
    // Before the first result the vectors are empty and no curve is touched.
    if (m_frequency.empty())
        return;
    const Bins bins{m_x, m_first, m_end};
    const bool wraps = !m_unwrapped;
    const bool dimmed = m_blanking == Blanking::Dimmed;
    build(bins, m_magnitude, m_coherence, m_threshold, false, m_vmagnitude, m_magnitude_curve);
    build(bins, m_phase, m_coherence, m_threshold, wraps, m_vphase, m_phase_curve);
    // The dimmed lines run through every point (beneath the live ones).
    build(dimmed ? bins : Bins{m_x, 0, 0}, m_magnitude, m_coherence, -1.0, false, m_vmagnitude,
          m_magnitude_dim);
    build(dimmed ? bins : Bins{m_x, 0, 0}, m_phase, m_coherence, -1.0, wraps, m_vphase, m_phase_dim);
    // Coherence is drawn in full, whatever the threshold.
    build(bins, m_coherence, m_coherence, -1.0, false, m_vcoherence, m_coherence_curve);
}

void TransferFunctionPlotWidget::redraw_stored() {
    // Without a stored trace, end equals first, so all three stored curves are emptied.
    const Bins bins{m_stored_x, m_stored_first, has_stored() ? m_stored_end : m_stored_first};
    const std::vector<double>& c = m_stored_coherence.levels;
    build(bins, m_stored_magnitude.levels, c, m_threshold, false, m_vmagnitude, m_stored_magnitude_curve);
    build(bins, m_stored_phase.levels, c, m_threshold, !m_unwrapped, m_vphase, m_stored_phase_curve);
    build(bins, c, c, -1.0, false, m_vcoherence, m_stored_coherence_curve);
}

void TransferFunctionPlotWidget::store(int fft_size) {
    if (m_frequency.empty())
        return;
    set_stored(m_frequency, m_magnitude, m_phase, m_coherence, fft_size);
}

void TransferFunctionPlotWidget::set_stored(const std::vector<double>& frequency_hz,
                                            const std::vector<double>& magnitude_db,
                                            const std::vector<double>& phase_deg,
                                            const std::vector<double>& coherence, int fft_size) {
    const std::size_t n = frequency_hz.size();
    // Mismatched or empty input is ignored, and any trace already stored stays.
    if (n == 0 || magnitude_db.size() != n || phase_deg.size() != n || coherence.size() != n)
        return;
    // Each value spans its bin, between the midpoints to its neighbours.
    std::vector<double> left(n), right(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Example with frequencies 0, 10, 20: bin 1 spans 5 ... 15, bin 0 spans 0 ... 5 and the
        // last bin spans 15 ... 20.
        left[i] = i == 0 ? frequency_hz[0] : (frequency_hz[i - 1] + frequency_hz[i]) / 2.0;
        right[i] = i + 1 == n ? frequency_hz[i] : (frequency_hz[i] + frequency_hz[i + 1]) / 2.0;
    }
    // The coherence of a missing value is 0, so it is never drawn.
    m_stored_magnitude = plotting::StoredTrace::make(kStoredName, left, right,
                                                     storable(magnitude_db, kStoredNoLevel), fft_size, 0);
    m_stored_phase =
        plotting::StoredTrace::make(kStoredName, left, right, storable(phase_deg, 0.0), fft_size, 0);
    m_stored_coherence =
        plotting::StoredTrace::make(kStoredName, left, right, storable(coherence, 0.0), fft_size, 0);
    m_stored_frequency = frequency_hz;
    // The stored trace gets its own x fractions and bin range, kept apart from the live ones.
    place(m_stored_frequency, m_stored_x, m_stored_first, m_stored_end);
    m_stored_magnitude_curve->setName(kStoredName);
    m_magnitude_curve->setName(kLiveName);
    // Names and the legend are shown only while a trace is stored, so Stored and Live can be told
    // apart.
    m_view_model->magnitude()->setShowLegend(true);
    m_view_model->magnitude()->clear_note();
    m_view_model->set_stored(true);
    redraw_stored();
}

void TransferFunctionPlotWidget::clear_stored(const QString& note) {
    // The note is shown only when something was actually stored.
    if (has_stored() && !note.isEmpty())
        m_view_model->magnitude()->show_note(note);
    m_stored_magnitude = {};
    m_stored_phase = {};
    m_stored_coherence = {};
    m_stored_frequency.clear();
    m_stored_magnitude_curve->setName({});
    m_magnitude_curve->setName({});
    m_view_model->magnitude()->setShowLegend(false);
    m_view_model->set_stored(false);
    redraw_stored();
}

void TransferFunctionPlotWidget::save_stored(SettingsStore& settings) const {
    settings.setValue(kStoredMagnitudeKey, plotting::StoredTrace::to_text(m_stored_magnitude.levels));
    settings.setValue(kStoredPhaseKey, plotting::StoredTrace::to_text(m_stored_phase.levels));
    settings.setValue(kStoredCoherenceKey, plotting::StoredTrace::to_text(m_stored_coherence.levels));
    // 0 is stored when nothing is, and no FFT size from 4096 up matches it, so a later restore
    // clears instead.
    settings.setValue(kStoredFftSizeKey, has_stored() ? m_stored_magnitude.layout : 0);
}

void TransferFunctionPlotWidget::restore_stored(const SettingsStore& settings,
                                                const std::vector<double>& frequency_hz, int fft_size) {
    const auto levels = [&](const QString& key) {
        return plotting::StoredTrace::from_text(settings.value<QString>(key, {}));
    };
    const std::vector<double> magnitude = levels(kStoredMagnitudeKey);
    const std::vector<double> phase = levels(kStoredPhaseKey);
    std::vector<double> coherence = levels(kStoredCoherenceKey);
    const std::size_t n = frequency_hz.size();
    // A size mismatch or partial trace clears any stored trace, without a note.
    if (settings.value<int>(kStoredFftSizeKey, 0) != fft_size || magnitude.size() != n || phase.size() != n ||
        coherence.size() != n) {
        clear_stored();
        return;
    }
    // Coherence read back from text is held to 0 ... 1 before use.
    for (double& c : coherence)
        c = std::clamp(c, 0.0, 1.0);
    set_stored(frequency_hz, magnitude, phase, coherence, fft_size);
}

std::string TransferFunctionPlotWidget::export_csv() const {
    // Stored columns are written only when the stored trace has as many bins as the live one, so
    // rows line up.
    const bool stored = has_stored() && m_stored_magnitude.size() == m_frequency.size();
    CsvWriter csv = stored
                        ? CsvWriter{"frequency_hz",        "magnitude_db",     "phase_deg",       "coherence",
                                    "stored_magnitude_db", "stored_phase_deg", "stored_coherence"}
                        : CsvWriter{"frequency_hz", "magnitude_db", "phase_deg", "coherence"};
    // A non-finite value becomes an empty field rather than text such as nan.
    const auto value = [&csv](double v) {
        if (std::isfinite(v))
            csv << v;
        else
            csv.empty();
    };
    for (std::size_t k = 0; k < m_frequency.size(); ++k) {
        csv << m_frequency[k];
        value(m_magnitude[k]);
        value(m_phase[k]);
        // Coherence is written as it stands, because the result gives 0, not NaN, where the
        // reference has no power.
        csv << m_coherence[k];
        if (stored)
            csv << m_stored_magnitude.levels[k] << m_stored_phase.levels[k] << m_stored_coherence.levels[k];
        csv.end_row();
    }
    return csv.text();
}

QString TransferFunctionPlotWidget::readout(double fraction) const {
    // Two bins are needed to know the bin spacing.
    if (m_frequency.size() < 2 || !std::isfinite(fraction))
        return {};
    const double f = m_horizontal.toPlot(fraction);
    // The bins are taken as evenly spaced from DC. Example: with 10 Hz bins and a cursor at 1004
    // Hz, k = round(100.4) = 100. k is held to 1 ... size-1, so DC is never read.
    const double bin_hz = m_frequency[1] - m_frequency[0];
    const auto k = static_cast<std::size_t>(
        std::clamp(std::round(f / bin_hz), 1.0, static_cast<double>(m_frequency.size() - 1)));
    // A NaN magnitude marks a bin without reference power, and the phase there is NaN too.
    if (!std::isfinite(m_magnitude[k]))
        return plotting::format_frequency(m_frequency[k]) + QStringLiteral("  no reference signal");
    return plotting::format_frequency(m_frequency[k]) + QStringLiteral("  ") +
           fixed("%+.1f dB", m_magnitude[k]) + QStringLiteral("  ") + fixed("%+.1f°", m_phase[k]) +
           QStringLiteral("  coherence ") + fixed("%.2f", m_coherence[k]);
}

}  // namespace veltrane::views
