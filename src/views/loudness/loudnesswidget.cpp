/*
 * Feeds each captured block into the loudness analysis while not paused, keeps a ring of
 * short-term values taken every kHistoryStepFrames frames, and turns readings into formatted text,
 * colour states and bar positions for the view model. handle_new_data only marks the display
 * stale, and reads the analysis when a history value or a log row falls due. canvasUpdate then
 * calls refresh, which reads again, latches the true-peak flag and rebuilds the history curve if
 * it is flagged. Setting changes rerun update_axes and refresh, or restart the measurement, which
 * zeroes the frame and history counters that handle_new_data advances.
 */
#include "views/loudness/loudnesswidget.h"

#include <QAction>
#include <QDateTime>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/csvwriter.h"
#include "core/log.h"
#include "plotting/curve.h"
#include "plotting/frequencyformat.h"
#include "scales/linearscale.h"
#include "views/common/measurementlog.h"
#include "views/common/viewsettings.h"

namespace veltrane::views {

namespace {

// Fills empty history slots; being non-finite, it is skipped before the first real value and drawn
// at the bottom after it.
constexpr double kNone = -std::numeric_limits<double>::infinity();
// Slots for kMaxHistoryMinutes at one value per step; with the half-second step this is 60 * 60 *
// 2 = 7200 values, whatever kSampleRate is.
constexpr std::size_t kHistoryCapacity =
    static_cast<std::size_t>(LoudnessWidget::kMaxHistoryMinutes * 60 * LoudnessAnalysis::kSampleRate /
                             LoudnessWidget::kHistoryStepFrames);

struct PresetValues {
    const char* name;
    double target;
    double max_true_peak;
};
// Indexed by the Preset value, so the order must match EbuR128, AtscA85, Streaming; Custom has no
// row and is tested for before indexing.
constexpr PresetValues kPresets[] = {
    {"EBU R128", -23.0, -1.0},
    {"ATSC A/85", -24.0, -2.0},
    {"Streaming", -14.0, -1.0},
};

// Keys under which the settings below are declared, stored and read back.
const QString kKeyPreset = QStringLiteral("preset");
const QString kKeyTarget = QStringLiteral("customTarget");
const QString kKeyMaxPeak = QStringLiteral("customMaxTruePeak");
const QString kKeyTolerance = QStringLiteral("tolerance");
const QString kKeyScale = QStringLiteral("scale");
const QString kKeyRange = QStringLiteral("scaleRange");
const QString kKeyDualMono = QStringLiteral("dualMono");
const QString kKeyHistory = QStringLiteral("historyMinutes");
const QString kKeyLogInterval = QStringLiteral("logInterval");

// One decimal, "--" without a value; a signed difference shows its "+".
QString one_decimal(double value, bool signed_difference = false) {
    // An unmeasured quantity (for example -inf before any block) reads "--".
    if (!std::isfinite(value))
        return QStringLiteral("--");
    QString text = plotting::format_fixed(value, 1);
    // A small negative such as -0.04 rounds to "-0.0"; it is shown unsigned so the sign does not
    // flicker around zero.
    if (text == QStringLiteral("-0.0"))
        text = QStringLiteral("0.0");
    // With signed_difference, 2.0 becomes "+2.0", while "0.0" and negative text stay as they are.
    if (signed_difference && text != QStringLiteral("0.0") && !text.startsWith('-'))
        text.prepend('+');
    return text;
}

// Truncates to whole seconds and does not wrap the hours; 3725.9 s gives "1:02:05".
QString hours_minutes_seconds(double seconds) {
    const auto s = static_cast<long long>(seconds);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

}  // namespace

LoudnessWidget::LoudnessWidget(QObject* parent)
    : docks::AudioWidget(parent),
      m_view_model(new LoudnessViewModel(this)),
      m_history_curve(new plotting::Curve(m_view_model)),
      m_target_curve(new plotting::Curve(m_view_model)),
      m_reset_action(new QAction(QStringLiteral("Reset"), this)),
      m_log(new MeasurementLog(QStringLiteral("loudness"), qobject_cast<QWidget*>(parent), this)),
      m_history(kHistoryCapacity, kNone) {
    // Gives m_reading a defined value before the first refresh.
    m_reading = m_analysis.read();

    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setScale(scales::Linear);
    // Reads the scale setting on each call, so the unit follows later changes of the scale.
    vertical->setTrackerFormatter([this](double v) {
        return QString::asprintf("%.1f ", v) +
               (settings().integer(kKeyScale) == Relative ? QStringLiteral("LU") : QStringLiteral("LUFS"));
    });
    plotting::Axis* horizontal = m_view_model->horizontal_axis();
    horizontal->setName(QStringLiteral("Time (min)"));
    horizontal->setScale(scales::Linear);
    horizontal->setTrackerFormatter([](double v) { return QString::asprintf("%.2f min", v); });

    m_history_curve->setName(QStringLiteral("Short-term"));
    m_history_curve->setData({}, {});
    m_target_curve->setName(QStringLiteral("Target"));
    m_view_model->add_plot_item(m_history_curve);
    m_view_model->add_plot_item(m_target_curve);
    m_view_model->setShowLegend(true);

    // The toolbar action and the view model's request both end in reset, which always shows a
    // note.
    connect(m_reset_action, &QAction::triggered, this, &LoudnessWidget::reset);
    connect(m_log, &MeasurementLog::toggle_requested, this, [this](bool on) { set_logging(on); });
    connect(m_log, &MeasurementLog::state_changed, m_view_model, &LoudnessViewModel::set_log);
    connect(m_view_model, &LoudnessViewModel::reset_requested, this, &LoudnessWidget::reset);
    connect(m_view_model, &LoudnessViewModel::logging_toggle_requested, this,
            [this] { set_logging(!logging()); });

    // Generic parameter, so one lambda serves real, integer and choice settings alike.
    const auto show = [this](auto) {
        update_axes();
        refresh();
    };
    m_settings =
        new ViewSettings(QStringLiteral("Loudness settings"), logging::get("loudness_settings"), this);
    m_settings->declare({
        Setting::choice(kKeyPreset, QStringLiteral("Target:"), QStringLiteral("loudness_preset"),
                        {QStringLiteral("EBU R128"), QStringLiteral("ATSC A/85"), QStringLiteral("Streaming"),
                         QStringLiteral("Custom")},
                        EbuR128)
            .applies(show),
        Setting::real(kKeyTarget, QStringLiteral("Custom target:"), QStringLiteral("loudness_custom_target"),
                      -60.0, 0.0, -23.0, 1, QStringLiteral(" LUFS"), 0.5)
            .when_done()
            .applies(show),
        Setting::real(kKeyMaxPeak, QStringLiteral("Custom max true peak:"),
                      QStringLiteral("loudness_custom_max_true_peak"), -20.0, 0.0, -1.0, 1,
                      QStringLiteral(" dBTP"), 0.5)
            .when_done()
            .applies(show),
        Setting::real(kKeyTolerance, QStringLiteral("Tolerance:"), QStringLiteral("loudness_tolerance"), 0.1,
                      5.0, 0.5, 1, QStringLiteral(" LU"), 0.1)
            .when_done()
            .applies(show),
        Setting::choice(kKeyScale, QStringLiteral("Scale:"), QStringLiteral("loudness_scale"),
                        {QStringLiteral("Absolute (LUFS)"), QStringLiteral("Relative to target (LU)")},
                        Absolute)
            .applies(show),
        Setting::choice(kKeyRange, QStringLiteral("Scale range:"), QStringLiteral("loudness_scale_range"),
                        {QStringLiteral("EBU +9"), QStringLiteral("EBU +18")}, Ebu9)
            .applies(show),
        Setting::flag(kKeyDualMono, QStringLiteral("Mono input played on two loudspeakers (dual mono)"),
                      QStringLiteral("loudness_dual_mono"), false)
            .applies([this](bool on) {
                // The new mode takes effect before the restart, and the note appears only if
                // something was already measured.
                m_analysis.set_dual_mono(on);
                restart_measurement(QStringLiteral("channel mode changed"), false);
            }),
        Setting::integer(kKeyHistory, QStringLiteral("History:"), QStringLiteral("loudness_history"), 1,
                         kMaxHistoryMinutes, kDefaultHistoryMinutes, QStringLiteral(" min"))
            .when_done()
            .applies(show),
        Setting::real(kKeyLogInterval, QStringLiteral("Log interval:"),
                      QStringLiteral("loudness_log_interval"), 0.1, 60.0, 1.0, 1, QStringLiteral(" s"), 0.1)
            .when_done()
            .applies([this](double seconds) { m_log->set_interval(seconds); }),
    });
    // Pushes the current interval into the log once here.
    m_log->set_interval(m_settings->real(kKeyLogInterval));
    // Lays out axes and read-outs for the settings as they stand, before any data.
    update_axes();
    refresh();
}

LoudnessWidget::~LoudnessWidget() = default;

void LoudnessWidget::set_buffer(audio::AudioBuffer* /*buffer*/) {
    // Every captured block is measured as it arrives: no history is read.
}

QDialog* LoudnessWidget::settings_dialog() const {
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

void LoudnessWidget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

void LoudnessWidget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
    m_log->save(settings);
}

void LoudnessWidget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
    m_log->restore(settings);
}

QList<QAction*> LoudnessWidget::actions() const {
    return {m_reset_action, m_log->toggle_action(), m_log->folder_action()};
}

void LoudnessWidget::cleanup() {
    m_log->stop();
}

// Custom reads the user's value; any other preset reads its table row.
double LoudnessWidget::target() const {
    const int preset = m_settings->integer(kKeyPreset);
    return preset == Custom ? m_settings->real(kKeyTarget) : kPresets[preset].target;
}

double LoudnessWidget::max_true_peak() const {
    const int preset = m_settings->integer(kKeyPreset);
    return preset == Custom ? m_settings->real(kKeyMaxPeak) : kPresets[preset].max_true_peak;
}

double LoudnessWidget::tolerance() const {
    return m_settings->real(kKeyTolerance);
}

QString LoudnessWidget::preset_name() const {
    const int preset = m_settings->integer(kKeyPreset);
    return preset == Custom ? QStringLiteral("Custom") : QString::fromLatin1(kPresets[preset].name);
}

// With a target of -23 LUFS, -20 LUFS shows as +3 LU on the relative scale.
double LoudnessWidget::shown(double lufs) const {
    return m_settings->integer(kKeyScale) == Relative ? lufs - target() : lufs;
}

// With the target at -23 on the absolute scale, EBU +9 spans -41 to -14 and EBU +18 spans -59 to
// -5.
std::pair<double, double> LoudnessWidget::bar_range() const {
    // Around the target: -18 ... +9 LU, or -36 ... +18 LU.
    const double offset = m_settings->integer(kKeyScale) == Relative ? 0.0 : target();
    if (m_settings->integer(kKeyRange) == Ebu18)
        return {offset - 36.0, offset + 18.0};
    return {offset - 18.0, offset + 9.0};
}

void LoudnessWidget::reset() {
    // The analysis is cleared first, so the reading taken in restart_measurement is already empty.
    m_analysis.reset();
    restart_measurement(QStringLiteral("reset"), true);
}

void LoudnessWidget::restart_measurement(const QString& why, bool note) {
    // A restored setting before anything was measured restarts nothing.
    if (note || m_frames > 0)
        m_view_model->show_note(QStringLiteral("Measurement restarted: ") + why);
    m_frames = 0;
    // The first history value falls one step into the programme, not at frame zero.
    m_next_history = kHistoryStepFrames;
    m_history_count = 0;
    m_true_peak_latched = false;
    m_reading = m_analysis.read();
    // Both flags are set so the next refresh redraws the read-outs and empties the curve, as
    // m_history_count is now zero.
    m_stale = m_history_stale = true;
    refresh();
}

void LoudnessWidget::handle_new_data(const Array2D& block) {
    // Paused time is no programme: gating and integration leave it out.
    if (m_paused)
        return;
    // Kept so the very first block (zero channels before it) can be told apart from a real change
    // of channel count.
    const int before = m_analysis.channels();
    // A new channel count has restarted the analysis with this block.
    if (m_analysis.process(block) && before != 0)
        restart_measurement(QStringLiteral("channel count changed"), true);
    // No channels yet means no programme time is counted.
    if (m_analysis.channels() == 0)
        return;
    const auto frames = static_cast<std::int64_t>(block.cols());
    m_frames += frames;
    m_stale = true;

    // Read only when a history value or a log row falls due, at most once
    // per block: a few times a second, not with every block.
    const bool history_due = m_frames >= m_next_history;
    // Evaluated for every block, not only when history is not due, so the log's own frame count
    // keeps advancing.
    const bool log_due = m_log->advance(frames);
    if (!history_due && !log_due)
        return;
    const LoudnessReading reading = m_analysis.read();
    // A block that crosses several step boundaries writes the same short-term value once per
    // boundary, keeping the count tied to programme time.
    while (m_frames >= m_next_history) {
        // Modulo indexing overwrites the oldest value once the ring is full.
        m_history[static_cast<std::size_t>(m_history_count) % m_history.size()] = reading.short_term;
        ++m_history_count;
        m_next_history += kHistoryStepFrames;
        m_history_stale = true;
    }
    if (log_due)
        write_log_row(reading);
}

// Redraws only after new data or a restart, not on every canvas tick.
void LoudnessWidget::canvasUpdate() {
    if (m_stale)
        refresh();
}

// Returns the last min(count, capacity) values; with capacity 7200 and count 7205 it reads slots 5
// to 7199 and then 0 to 4.
std::vector<double> LoudnessWidget::history() const {
    const auto n = std::min<std::int64_t>(m_history_count, static_cast<std::int64_t>(m_history.size()));
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = m_history_count - n; i < m_history_count; ++i)
        values.push_back(m_history[static_cast<std::size_t>(i) % m_history.size()]);
    return values;
}

void LoudnessWidget::update_axes() {
    const bool relative = m_settings->integer(kKeyScale) == Relative;
    const auto [lo, hi] = bar_range();
    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setName(relative ? QStringLiteral("Short-term (LU)") : QStringLiteral("Short-term (LUFS)"));
    vertical->setRange(lo, hi);
    // The horizontal axis runs from minus the history length in minutes up to now at zero.
    m_view_model->horizontal_axis()->setRange(-m_settings->integer(kKeyHistory), 0.0);
    // Screen fraction measured from the top: with range -41 to -14 and target -23, y = 1 - 18/27 =
    // 0.333.
    const double y = 1.0 - (shown(target()) - lo) / (hi - lo);
    m_target_curve->setData({0.0, 1.0}, {y, y});
    m_history_stale = true;
}

void LoudnessWidget::update_history_curve() {
    m_history_stale = false;
    // Number of history steps in the chosen history length; only these newest values are drawn.
    const std::int64_t span =
        m_settings->integer(kKeyHistory) * 60 * LoudnessAnalysis::kSampleRate / kHistoryStepFrames;
    const std::int64_t first = std::max<std::int64_t>(0, m_history_count - span);
    const auto [lo, hi] = bar_range();
    m_x.clear();
    m_y.clear();
    for (std::int64_t i = first; i < m_history_count; ++i) {
        const double value = m_history[static_cast<std::size_t>(i) % m_history.size()];
        // Nothing before the first short-term value; silence after it lies
        // along the bottom.
        if (m_x.empty() && !std::isfinite(value))
            continue;
        // The newest value sits at x = 1 and one that is span - 1 steps older at 1/span, matching
        // the axis from -history to 0 minutes.
        m_x.push_back(1.0 - static_cast<double>(m_history_count - 1 - i) / static_cast<double>(span));
        // Clamped so loudness outside the bar range rides the top or bottom edge.
        m_y.push_back(std::isfinite(value) ? std::clamp(1.0 - (shown(value) - lo) / (hi - lo), 0.0, 1.0)
                                           : 1.0);
    }
    // m_x and m_y are cleared at the start of each rebuild, so whatever they hold after the swap
    // is not reused.
    m_history_curve->swapData(m_x, m_y);
}

void LoudnessWidget::refresh() {
    m_stale = false;
    m_reading = m_analysis.read();
    const double limit = max_true_peak();
    // The louder channel counts; once over the limit, the flag stays set until restart_measurement
    // clears it.
    const double peak = std::max(m_reading.true_peak[0], m_reading.true_peak[1]);
    if (peak > limit)
        m_true_peak_latched = true;

    const double t = target();
    const double tol = tolerance();
    const bool relative = m_settings->integer(kKeyScale) == Relative;
    // The state of the value as shown, to the tenth of an LU, so that the
    // colour agrees with the digits.
    const auto state = [&](double lufs) {
        if (!std::isfinite(lufs))
            return QString();
        // With target -23 and tolerance 0.5, -22.46 rounds to +0.5 and is within, while -22.44
        // rounds to +0.6 and is above; 1e-9 absorbs binary error at the boundary.
        const double off = std::round((lufs - t) * 10.0) / 10.0;
        if (std::abs(off) <= tol + 1e-9)
            return QStringLiteral("within");
        return off > 0 ? QStringLiteral("above") : QStringLiteral("below");
    };
    const auto text = [&](double lufs) {
        return std::isfinite(lufs) ? one_decimal(shown(lufs), relative) : QStringLiteral("--");
    };

    LoudnessViewModel::Readings r;
    r.momentary = text(m_reading.momentary);
    r.short_term = text(m_reading.short_term);
    r.integrated = text(m_reading.integrated);
    r.momentary_state = state(m_reading.momentary);
    r.short_term_state = state(m_reading.short_term);
    r.integrated_state = state(m_reading.integrated);
    r.unit = relative ? QStringLiteral("LU") : QStringLiteral("LUFS");
    // Range stays "--" until a channel is present and at least one short-term window of programme
    // has passed.
    r.range = m_reading.channels > 0 && m_reading.programme_seconds >= LoudnessAnalysis::kShortTermSeconds
                  ? one_decimal(m_reading.range)
                  : QStringLiteral("--");
    r.true_peak = one_decimal(peak);
    r.true_peak_over = m_true_peak_latched;
    r.programme_time = hours_minutes_seconds(m_reading.programme_seconds);
    // ATSC A/85 states its target in LKFS, so only the label changes; the number stays the same.
    const bool atsc = m_settings->integer(kKeyPreset) == AtscA85;
    r.target_text = preset_name() + QStringLiteral(": ") + one_decimal(t) +
                    (atsc ? QStringLiteral(" LKFS") : QStringLiteral(" LUFS")) + QStringLiteral(" \u00b1") +
                    one_decimal(tol) + QStringLiteral(" LU, true peak \u2264 ") + one_decimal(limit) +
                    QStringLiteral(" dBTP");
    const auto [lo, hi] = bar_range();
    r.bar_min = lo;
    r.bar_max = hi;
    // Tick step: 6 LU on the wide range and 3 LU on the narrow one.
    r.bar_step = m_settings->integer(kKeyRange) == Ebu18 ? 6.0 : 3.0;
    // Bar positions count up from the bottom (0 to 1), unlike the curve's y; the level is clamped
    // and drops to 0 without a momentary value.
    r.bar_target = (shown(t) - lo) / (hi - lo);
    r.bar_level = std::isfinite(m_reading.momentary)
                      ? std::clamp((shown(m_reading.momentary) - lo) / (hi - lo), 0.0, 1.0)
                      : 0.0;
    m_view_model->set_readings(r);
    // Skipped when no history value was added and no axis or setting changed since the last
    // rebuild.
    if (m_history_stale)
        update_history_curve();
}

std::string LoudnessWidget::export_csv() const {
    // Reads the analysis afresh and writes absolute LUFS whatever the display scale is.
    const LoudnessReading r = m_analysis.read();
    CsvWriter csv({"quantity", "value", "unit"});
    const auto row = [&](const char* quantity, double value, const char* unit) {
        csv << quantity << value << unit;
        csv.end_row();
    };
    row("momentary", r.momentary, "LUFS");
    row("short_term", r.short_term, "LUFS");
    row("integrated", r.integrated, "LUFS");
    row("loudness_range", r.range, "LU");
    row("max_momentary", r.max_momentary, "LUFS");
    row("max_short_term", r.max_short_term, "LUFS");
    row("true_peak_ch1", r.true_peak[0], "dBTP");
    row("true_peak_ch2", r.true_peak[1], "dBTP");
    row("sample_peak_ch1", r.sample_peak[0], "dBFS");
    row("sample_peak_ch2", r.sample_peak[1], "dBFS");
    row("programme_time", r.programme_seconds, "s");
    return csv.text();
}

docks::ExportInfo LoudnessWidget::export_info() const {
    QString mode;
    // The channel count is zero until the first block, so the mode then reports only the dual-mono
    // choice.
    if (m_analysis.channels() == 2)
        mode = QStringLiteral("stereo (left, right)");
    else if (m_analysis.channels() == 1)
        mode = m_analysis.dual_mono() ? QStringLiteral("dual mono") : QStringLiteral("mono");
    else
        mode = m_analysis.dual_mono() ? QStringLiteral("no input yet (one channel as dual mono)")
                                      : QStringLiteral("no input yet");
    return {
        {QStringLiteral("view"), QStringLiteral("Loudness")},
        {QStringLiteral("standard"), QStringLiteral("ITU-R BS.1770-4 / EBU R128")},
        {QStringLiteral("channel_mode"), mode},
        {QStringLiteral("preset"), preset_name()},
        {QStringLiteral("target_lufs"), target()},
        {QStringLiteral("max_true_peak_dbtp"), max_true_peak()},
        {QStringLiteral("tolerance_lu"), tolerance()},
        {QStringLiteral("level_reference"), QStringLiteral("dB FS")},
        {QStringLiteral("weighting"), QStringLiteral("K (loudness); none (peaks)")},
    };
}

// ---- the log

bool LoudnessWidget::logging() const {
    return m_log->active();
}

QString LoudnessWidget::log_folder() const {
    return m_log->folder();
}

void LoudnessWidget::set_log_folder(const QString& folder) {
    m_log->set_folder(folder);
}

bool LoudnessWidget::set_logging(bool on) {
    if (!on) {
        m_log->stop();
        return true;
    }
    // Column order must match the values in write_log_row; the result of start is passed on, while
    // stopping always reports true.
    return m_log->start({QStringLiteral("momentary_lufs"), QStringLiteral("short_term_lufs"),
                         QStringLiteral("integrated_lufs"), QStringLiteral("true_peak_dbtp")});
}

void LoudnessWidget::write_log_row(const LoudnessReading& r) {
    // One true-peak column: the louder of the two channels.
    m_log->write({r.momentary, r.short_term, r.integrated, std::max(r.true_peak[0], r.true_peak[1])});
}

}  // namespace veltrane::views
