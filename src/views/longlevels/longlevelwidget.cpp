#include "views/longlevels/longlevelwidget.h"

#include <QWidget>
#include <algorithm>
#include <bit>
#include <cmath>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "core/csvwriter.h"
#include "extensions/lfilter.h"
#include "plotting/curve.h"
#include "plotting/scopedata.h"
#include "scales/linearscale.h"
#include "views/longlevels/gauss.h"
#include "views/longlevels/longlevelssettingsdialog.h"

namespace veltrane::views {

namespace {
constexpr int kLevelTaps = 41;
constexpr double kLevelSigma = 8.0;
// Mean squares below this read as silence, -1500 dB.
constexpr double kFloor = 1e-150;
}  // namespace

LongLevelWidget::LongLevelWidget(QObject* parent)
    : docks::AudioWidget(parent), m_view_model(new plotting::Scope_Data(this)) {
    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setName(QStringLiteral("Level (dB FS RMS)"));
    vertical->setScale(scales::Linear);
    vertical->setTrackerFormatter([](double v) { return QString::asprintf("%#.3g dB", v); });

    plotting::Axis* horizontal = m_view_model->horizontal_axis();
    horizontal->setName(QStringLiteral("Time (sec)"));
    horizontal->setScale(scales::Linear);
    horizontal->setTrackerFormatter([](double v) { return QString::asprintf("%#.3g sec", v); });

    m_view_model->setShowLegend(true);
    m_view_model->setShowColorAxis(false);

    m_curve = new plotting::Curve(m_view_model);
    m_curve->setName(QStringLiteral("Ch1"));
    // Nothing measured yet, nothing drawn.
    m_curve->setData({}, {});
    m_view_model->add_plot_item(m_curve);

    apply_level_range();
    m_settings_dialog = new LongLevels_Settings_Dialog(qobject_cast<QWidget*>(parent), this);

    m_length_seconds = DEFAULT_MAXTIME;
    setresptime(DEFAULT_RESPONSE_TIME);
}

LongLevelWidget::~LongLevelWidget() {
    // The dialog belongs to the main window, which outlives many widgets.
    delete m_settings_dialog.data();
}

QObject* LongLevelWidget::view_model() {
    return m_view_model;
}

void LongLevelWidget::set_buffer(audio::AudioBuffer* buffer) {
    m_buffer = buffer;
    m_old_index = buffer ? buffer->ringbuffer.offset() : 0;
    keep_enough_history();
}

void LongLevelWidget::keep_enough_history() {
    // Reads end up to 2^Ndec frames behind the newest and reach 2^Ndec frames
    // further back: the history must still hold them when they are read, or
    // the first level values come from overwritten frames.
    if (m_buffer)
        m_buffer->ringbuffer.grow_if_needed(2 * static_cast<std::int64_t>(m_squares.size()) +
                                            FRAMES_PER_BUFFER);
}

void LongLevelWidget::settings_called(bool /*checked*/) {
    if (!m_settings_dialog)
        return;
    m_settings_dialog->show();
    m_settings_dialog->raise();
    m_settings_dialog->activateWindow();
}

void LongLevelWidget::saveState(SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->saveState(settings);
}

void LongLevelWidget::restoreState(const SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->restoreState(settings);
}

void LongLevelWidget::setmin(int value) {
    m_level_min = value;
    apply_level_range();
    update_curve();
}

void LongLevelWidget::setmax(int value) {
    m_level_max = value;
    apply_level_range();
    update_curve();
}

void LongLevelWidget::setresptime(int value) {
    m_response_time = std::clamp(value, kMinResponseTime, kMaxResponseTime);
    // floor(log2(response x 48000 / 100)): the number of halvings.
    const auto frames = static_cast<unsigned>(m_response_time * SAMPLING_RATE / 100);
    const int Ndec = std::bit_width(frames) - 1;

    m_b = gauss(kLevelTaps, kLevelSigma);
    m_a.assign(m_b.size(), 0.0);
    m_a[0] = 1.0;
    m_zf.assign(m_b.size() - 1, 0.0);
    m_subsampled_sampling_rate = SAMPLING_RATE / std::ldexp(1.0, Ndec);
    m_subsampler = Subsampler(Ndec);
    m_squares.assign(std::size_t{1} << Ndec, 0.0);
    keep_enough_history();

    // The history stays: earlier values are drawn at the new spacing.
    if (m_length_seconds != 0)
        setduration(m_length_seconds);
}

void LongLevelWidget::setduration(int value) {
    m_length_seconds = std::clamp(value, kMinDuration, kMaxDuration);
    m_length_samples = static_cast<std::int64_t>(m_length_seconds * m_subsampled_sampling_rate);
    m_view_model->horizontal_axis()->setRange(0.0, m_length_seconds);
    m_levels.grow_if_needed(m_length_samples);
    reset_envelope();
    update_curve();
}

std::pair<double, double> LongLevelWidget::shown_range() const {
    // Min above Max would draw the curve upside down: the bounds swap.
    const auto [lo, hi] = std::minmax(m_level_min, m_level_max);
    // Min equal to Max would divide by zero: show the 1 dB around it.
    if (lo == hi)
        return {lo - 0.5, hi + 0.5};
    return {lo, hi};
}

void LongLevelWidget::apply_level_range() {
    const auto [lo, hi] = shown_range();
    m_view_model->vertical_axis()->setRange(lo, hi);
}

void LongLevelWidget::reset_envelope() {
    const std::int64_t bucket = (m_length_samples + kColumns - 1) / kColumns;
    m_envelope.reset(std::max<std::int64_t>(bucket, 1), m_length_samples);
}

std::int64_t LongLevelWidget::retained_levels() const {
    return std::min(m_levels.offset(), m_levels.buffer_length());
}

std::vector<double> LongLevelWidget::latest_levels(std::int64_t count) {
    count = std::clamp<std::int64_t>(count, 0, retained_levels());
    const std::span<const double> values = m_levels.data(count).row(0);
    return {values.begin(), values.end()};
}

std::string LongLevelWidget::export_csv() const {
    CsvWriter csv({"time_s", "level_db"});
    // What the curve shows: measured values only, at most the duration.
    const std::int64_t shown = std::min(retained_levels(), m_length_samples);
    if (shown <= 0)
        return csv.text();
    const std::span<const double> levels = m_levels.latest(shown).row(0);
    for (std::int64_t i = 0; i < shown; ++i) {
        csv << static_cast<double>(i - (shown - 1)) / m_subsampled_sampling_rate
            << unfloored_level(levels[static_cast<std::size_t>(i)], 10.0 * std::log10(kFloor));
        csv.end_row();
    }
    return csv.text();
}

docks::ExportInfo LongLevelWidget::export_info() const {
    return {
        {QStringLiteral("view"), QStringLiteral("Long-time levels")},
        {QStringLiteral("level_reference"), QStringLiteral("dB FS")},
        {QStringLiteral("level"), QStringLiteral("channel 1, 10 log10 of the mean square (RMS level)")},
        {QStringLiteral("weighting"), QStringLiteral("none")},
        {QStringLiteral("averaging"), QStringLiteral("Gaussian, of the mean square")},
        {QStringLiteral("response_time_s"), m_response_time},
        {QStringLiteral("value_interval_s"), 1.0 / m_subsampled_sampling_rate},
        {QStringLiteral("duration_s"), m_length_seconds},
    };
}

void LongLevelWidget::handle_new_data(const Array2D& /*block*/) {
    if (!m_buffer)
        return;
    const std::int64_t index = m_buffer->ringbuffer.offset();
    std::int64_t available = index - m_old_index;
    if (available < 0) {
        available = 0;
        m_old_index = index;
    }
    const auto needed = static_cast<std::int64_t>(m_squares.size());
    const std::int64_t count = available / needed;

    for (std::int64_t i = 0; i < count; ++i) {
        const std::span<const double> x = m_buffer->data_indexed(m_old_index, needed).row(0);
        std::transform(x.begin(), x.end(), m_squares.begin(), [](double v) { return v * v; });
        const double subsampled = m_subsampler.push(m_squares).front();
        double m = 0.0;
        extensions::lfilter_float64_1D(m_b, m_a, {&subsampled, 1}, m_zf, {&m, 1}, m_zf);
        const double level = 10.0 * std::log10(std::max(m, kFloor));

        m_envelope.add(m_levels.offset(), level);
        m_levels.push(BlockView(&level, 1, 1, 1), 0.0);
        m_old_index += needed;
    }
    if (count > 0)
        m_curve_stale = true;
}

void LongLevelWidget::canvasUpdate() {
    // At most once per display tick, and not at all while nothing is shown:
    // at 1 s response two values arrive with every block.
    if (m_curve_stale)
        update_curve();
}

void LongLevelWidget::update_curve() {
    m_curve_stale = false;
    const std::int64_t newest = m_levels.offset();
    // Only measured values: the history's initial zeros would read 0 dB FS.
    const std::int64_t shown = std::min(retained_levels(), m_length_samples);
    if (shown <= 0) {
        m_curve->setData({}, {});
        return;
    }
    const std::int64_t first = newest - shown;
    m_envelope.points(m_levels.data(shown).row(0), first, m_points);

    // The value at index newest - length_samples sits at the left edge.
    const double left = static_cast<double>(newest - m_length_samples);
    const double x_scale = 1.0 / (m_subsampled_sampling_rate * m_length_seconds);
    const auto [lo, hi] = shown_range();
    const double span = hi - lo;

    m_x.resize(m_points.size());
    m_y.resize(m_points.size());
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        m_x[i] = (static_cast<double>(m_points[i].index) - left) * x_scale;
        m_y[i] = std::clamp(1.0 - (m_points[i].value - lo) / span, 0.0, 1.0);
    }
    m_curve->swapData(m_x, m_y);
}

}  // namespace veltrane::views
