/*
 * Draws the RMS level of the first input channel over a long span as one curve on a scope plot.
 * The constructor sets up the axes and the curve, and declares four stored settings. Each
 * setting's callback changes the level range, the response time or the duration. handle_new_data
 * reads whole groups of frames_per_value frames from the ring buffer, starting at m_old_index, and
 * pushes them into m_analysis; it only marks the curve stale. canvasUpdate then rebuilds the curve
 * at most once per display tick through update_curve, which maps the analysis's envelope points to
 * 0..1 plot coordinates.
 */
#include "views/longlevels/longlevelwidget.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "audio/audiobuffer.h"
#include "audio/calibration.h"
#include "core/constants.h"
#include "core/csvwriter.h"
#include "core/log.h"
#include "plotting/curve.h"
#include "plotting/scopedata.h"
#include "scales/linearscale.h"
#include "views/common/calibratedaxis.h"
#include "views/common/exportlevels.h"

namespace veltrane::views {

LongLevelWidget::LongLevelWidget(QObject* parent)
    : docks::AudioWidget(parent), m_view_model(new plotting::Scope_Data(this)) {
    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setScale(scales::Linear);
    // Three significant digits, and '#' keeps trailing zeros: -42 shows as "-42.0 dB". " SPL" is
    // appended when channel 0 is calibrated at the moment of formatting.
    vertical->setTrackerFormatter([](double v) {
        return QString::asprintf("%#.3g dB", v) +
               (audio::Calibration::instance().calibrated(0) ? QStringLiteral(" SPL") : QString());
    });
    // The lambda picks the axis name from channel 0's calibration state each time it is called.
    // export_csv later adds this axis's offset_db to the values it writes.
    m_level_axis = new CalibratedAxis(
        vertical,
        [] {
            return audio::Calibration::instance().calibrated(0) ? QStringLiteral("Level (dB SPL RMS)")
                                                                : QStringLiteral("Level (dB FS RMS)");
        },
        this);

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

    // Uses the defaults -70..-20 dB and the analysis's default duration, so the plot has ranges
    // before any stored setting is applied.
    apply_level_range();
    m_view_model->horizontal_axis()->setRange(0.0, m_analysis.duration());

    // Min and Max may be applied in either order, even crossed, because shown_range sorts them.
    m_settings =
        new ViewSettings(QStringLiteral("Long levels settings"), logging::get("longlevels_settings"), this);
    const QString seconds = QStringLiteral(" sec");
    m_settings->declare({
        Setting::db(QStringLiteral("Max"), QStringLiteral("Max:"), QStringLiteral("longlevels_specmax"),
                    DEFAULT_LEVEL_MAX)
            .applies([this](int v) { set_level_max(v); }),
        Setting::db(QStringLiteral("Min"), QStringLiteral("Min:"), QStringLiteral("longlevels_specmin"),
                    DEFAULT_LEVEL_MIN)
            .applies([this](int v) { set_level_min(v); }),
        Setting::integer(QStringLiteral("RespTime"), QStringLiteral("Response Time"),
                         QStringLiteral("longlevels_resptime"), kMinResponseTime, kMaxResponseTime,
                         DEFAULT_RESPONSE_TIME, seconds)
            .when_done()
            .applies([this](int v) { set_response_time(v); }),
        Setting::integer(QStringLiteral("TimeMax"), QStringLiteral("Time Range:"),
                         QStringLiteral("longlevels_timemax"), kMinDuration, kMaxDuration, DEFAULT_MAXTIME,
                         seconds)
            .when_done()
            .applies([this](int v) { set_duration(v); }),
    });
}

QObject* LongLevelWidget::view_model() {
    return m_view_model;
}

void LongLevelWidget::set_buffer(audio::AudioBuffer* buffer) {
    m_buffer = buffer;
    // Starting at the buffer's current offset means only frames written after attaching are
    // analysed; a null buffer leaves nothing to read.
    m_old_index = buffer ? buffer->ringbuffer.offset() : 0;
    keep_enough_history();
}

void LongLevelWidget::keep_enough_history() {
    // Reads end up to 2^Ndec frames behind the newest and reach 2^Ndec frames
    // further back: the history must still hold them when they are read, or
    // the first level values come from overwritten frames.
    if (m_buffer)
        m_buffer->ringbuffer.grow_if_needed(2 * static_cast<std::int64_t>(m_analysis.frames_per_value()) +
                                            FRAMES_PER_BUFFER);
}

QDialog* LongLevelWidget::settings_dialog() {
    // qobject_cast yields null when the parent is not a QWidget.
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

void LongLevelWidget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

void LongLevelWidget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
}

void LongLevelWidget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
}

// The curve's y values are fractions of the shown range, so the curve must be rebuilt at once, not
// only the axis.
void LongLevelWidget::set_level_min(int value) {
    m_level_min = value;
    apply_level_range();
    update_curve();
}

void LongLevelWidget::set_level_max(int value) {
    m_level_max = value;
    apply_level_range();
    update_curve();
}

void LongLevelWidget::set_response_time(int value) {
    // The history stays: earlier values are drawn at the new spacing.
    m_analysis.set_response_time(value);
    // frames_per_value follows the response time, so the ring buffer's needed history changes with
    // it.
    keep_enough_history();
    update_curve();
}

void LongLevelWidget::set_duration(int value) {
    m_analysis.set_duration(value);
    // x values are scaled by the duration, so both the axis and the curve change.
    m_view_model->horizontal_axis()->setRange(0.0, m_analysis.duration());
    update_curve();
}

// Example: Min -20 and Max -70 give (-70, -20); Min = Max = -30 gives (-30.5, -29.5).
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

std::vector<double> LongLevelWidget::latest_levels(std::int64_t count) const {
    // Copied, so the caller keeps the values after later pushes change the analysis.
    const std::span<const double> values = m_analysis.latest(count);
    return {values.begin(), values.end()};
}

std::string LongLevelWidget::export_csv() const {
    CsvWriter csv({"time_s", "level_db"});
    // What the curve shows: measured values only, at most the duration.
    const std::span<const double> levels = m_analysis.latest(m_analysis.length());
    const auto shown = static_cast<std::int64_t>(levels.size());
    // The same offset is added to every row of one export.
    const double offset = m_level_axis->offset_db();
    for (std::int64_t i = 0; i < shown; ++i) {
        // Time is 0 for the newest value and negative before it: with value_rate 2 and three
        // values the rows read -1.0, -0.5 and 0.
        csv << static_cast<double>(i - (shown - 1)) / m_analysis.value_rate()
            << unfloored_level(levels[static_cast<std::size_t>(i)],
                               10.0 * std::log10(LongLevelsAnalysis::kFloor)) +
                   offset;
        csv.end_row();
    }
    return csv.text();
}

docks::ExportInfo LongLevelWidget::export_info() const {
    return {
        {QStringLiteral("view"), QStringLiteral("Long-time levels")},
        {QStringLiteral("level_reference"), level_reference(1)},
        {QStringLiteral("level"), QStringLiteral("channel 1, 10 log10 of the mean square (RMS level)")},
        {QStringLiteral("weighting"), QStringLiteral("none")},
        {QStringLiteral("averaging"), QStringLiteral("Gaussian, of the mean square")},
        {QStringLiteral("response_time_s"), m_analysis.response_time()},
        {QStringLiteral("value_interval_s"), 1.0 / m_analysis.value_rate()},
        {QStringLiteral("duration_s"), m_analysis.duration()},
    };
}

// The block is ignored; frames are read from the ring buffer by absolute offset, so none are
// skipped between calls.
void LongLevelWidget::handle_new_data(const Array2D& /*block*/) {
    if (!m_buffer)
        return;
    const std::int64_t index = m_buffer->ringbuffer.offset();
    std::int64_t available = index - m_old_index;
    // The offset went backwards (the buffer restarted): reading resumes from there and nothing is
    // read this time.
    if (available < 0) {
        available = 0;
        m_old_index = index;
    }
    const auto needed = static_cast<std::int64_t>(m_analysis.frames_per_value());
    // Only whole groups are read; the rest waits. Example: 10000 frames available with 4096 per
    // value give 2 values, m_old_index moves on by 8192, and 1808 frames wait for the next call.
    const std::int64_t count = available / needed;

    for (std::int64_t i = 0; i < count; ++i) {
        // Row 0 only: the level is that of the first channel.
        m_analysis.push(m_buffer->data_indexed(m_old_index, needed).row(0));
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

// Also called directly by every setting change, so it clears the stale flag itself.
void LongLevelWidget::update_curve() {
    m_curve_stale = false;
    // Only measured values: the history's initial zeros would read 0 dB FS.
    m_analysis.envelope(m_points);
    if (m_points.empty()) {
        m_curve->setData({}, {});
        return;
    }

    // The value at index newest - length sits at the left edge.
    const double left = static_cast<double>(m_analysis.count() - m_analysis.length());
    // One duration spans x from 0 to 1: at value_rate 2 and 300 s, the 600 values fit, and index
    // 1000 in the example above maps to (1000 - 400) / 600 = 1.0.
    const double x_scale = 1.0 / (m_analysis.value_rate() * m_analysis.duration());
    const auto [lo, hi] = shown_range();
    const double span = hi - lo;

    m_x.resize(m_points.size());
    m_y.resize(m_points.size());
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        m_x[i] = (static_cast<double>(m_points[i].index) - left) * x_scale;
        // y runs from 0 at the top (hi) to 1 at the bottom (lo): with -70..-20, -45 dB gives 1 -
        // 25/50 = 0.5. Values outside the range stick to the edges.
        m_y[i] = std::clamp(1.0 - (m_points[i].value - lo) / span, 0.0, 1.0);
    }
    m_curve->swapData(m_x, m_y);
}

}  // namespace veltrane::views
