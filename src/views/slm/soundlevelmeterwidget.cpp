/*
 * Drives the sound level meter view. Each captured block goes into a SoundLevelAnalysis, LAF and
 * LAeq are sampled into a per-channel strip ring every kStripStepFrames, and a measurement log row
 * is written when due. refresh reads the analysis, turns the chosen quantities into texts for the
 * view model and redraws the strip when new values arrived; canvasUpdate calls it only when
 * something changed. Settings choose the main read-out, the table's quantities, the Leq interval,
 * the strip length and the log interval. Calibration offsets go into the analysis, while the strip
 * keeps dB FS values and only its labels move.
 */
#include "views/slm/soundlevelmeterwidget.h"

#include <QAction>
#include <QDateTime>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/calibration.h"
#include "core/csvwriter.h"
#include "core/log.h"
#include "plotting/curve.h"
#include "plotting/frequencyformat.h"
#include "scales/linearscale.h"
#include "views/common/exportlevels.h"
#include "views/common/measurementlog.h"
#include "views/common/viewsettings.h"
#include "views/slm/calibrationdialog.h"

namespace veltrane::views {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
// Entries for the longest strip: kMaxStripMinutes of frames at kSampleRate, divided by the frames
// per strip step; each channel has one ring of this size for LAF and one for LAeq.
constexpr std::size_t kStripCapacity =
    static_cast<std::size_t>(SoundLevelMeterWidget::kMaxStripMinutes * 60 * SoundLevelAnalysis::kSampleRate /
                             SoundLevelMeterWidget::kStripStepFrames);

using Q = SoundLevelMeterWidget;

struct QuantityInfo {
    // LAeq and the interval Leq share an id; quantity_name and show_key tell them apart.
    const char* id;  // the name, and the CSV's (the interval's gets its length)
    const char* choice;
    bool shown;  // in the table by default
};
// In the order of the Quantity enumeration.
constexpr QuantityInfo kInfo[Q::kQuantities] = {
    {"LAF", "LAF", true},       {"LAS", "LAS", false},      {"LAI", "LAI (not IEC 61672-1)", false},
    {"LCF", "LCF", false},      {"LZF", "LZF", false},      {"LAFmax", "LAFmax", true},
    {"LAFmin", "LAFmin", true}, {"LCpeak", "LCpeak", true}, {"LAeq", "LAeq", false},
    {"LCeq", "LCeq", false},    {"LZeq", "LZeq", false},    {"LAeq", "LAeq over the Leq interval", true},
    {"LAE", "LAE", true},       {"L1", "LA1", false},       {"L10", "LA10", true},
    {"L50", "LA50", true},      {"L90", "LA90", true},      {"L95", "LA95", false},
};
constexpr const char* kIntervalNames[] = {"1s", "10s", "1min", "5min", "15min"};
static_assert(std::size(kIntervalNames) == SoundLevelAnalysis::kIntervalSeconds.size());

const QString kKeyMain = QStringLiteral("mainReadout");
const QString kKeyInterval = QStringLiteral("leqInterval");
const QString kKeyStrip = QStringLiteral("stripMinutes");
const QString kKeyLogInterval = QStringLiteral("logInterval");

// The interval Leq would otherwise share the key showLAeq with LAeq and the two flags would
// overwrite each other.
QString show_key(int quantity) {
    return quantity == Q::LAeqInterval ? QStringLiteral("showLAeqInterval")
                                       : QStringLiteral("show") + QString::fromLatin1(kInfo[quantity].id);
}

// Indices follow the reading's grids, A, C, Z by F, S, I. The default branch serves L1 to L95,
// relying on them being the last five enumerators, in percentile order.
double value_of(const SoundLevelChannelReading& c, int quantity) {
    constexpr std::size_t A = 0, C = 1, Z = 2, F = 0, S = 1, I = 2;
    switch (quantity) {
        case Q::LAF:
            return c.level[A][F];
        case Q::LAS:
            return c.level[A][S];
        case Q::LAI:
            return c.level[A][I];
        case Q::LCF:
            return c.level[C][F];
        case Q::LZF:
            return c.level[Z][F];
        case Q::LAFmax:
            return c.max[A][F];
        case Q::LAFmin:
            return c.min[A][F];
        case Q::LCpeak:
            return c.peak[C];
        case Q::LAeq:
            return c.leq[A];
        case Q::LCeq:
            return c.leq[C];
        case Q::LZeq:
            return c.leq[Z];
        case Q::LAeqInterval:
            return c.leq_interval[A];
        case Q::LAE:
            return c.lae;
        default:
            return c.percentiles[static_cast<std::size_t>(quantity - Q::L1)];
    }
}

// One decimal, "--" without a value.
QString one_decimal(double value) {
    // −infinity, meaning silence or nothing measured, reads "--".
    if (!std::isfinite(value))
        return QStringLiteral("--");
    QString text = plotting::format_fixed(value, 1);
    // A small negative value such as −0.04 rounds to "-0.0", shown as 0.0.
    return text == QStringLiteral("-0.0") ? QStringLiteral("0.0") : text;
}

// Truncates to whole seconds: 3725.9 s reads 1:02:05.
QString hours_minutes_seconds(double seconds) {
    const auto s = static_cast<long long>(seconds);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

}  // namespace

SoundLevelMeterWidget::SoundLevelMeterWidget(QObject* parent)
    : docks::AudioWidget(parent),
      m_view_model(new SoundLevelMeterViewModel(this)),
      m_reset_action(new QAction(QStringLiteral("Reset"), this)),
      m_calibrate_action(new QAction(QStringLiteral("Calibrate…"), this)),
      m_log(new MeasurementLog(QStringLiteral("soundlevel"), qobject_cast<QWidget*>(parent), this)) {
    // Filled with −infinity, which update_strip treats as no value.
    for (auto& channel : m_strip)
        for (auto& ring : channel)
            ring.assign(kStripCapacity, kNone);

    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setScale(scales::Linear);
    vertical->setRange(kStripLowDb, kStripHighDb);
    vertical->setTrackerFormatter([this](double v) { return QString::asprintf("%.1f ", v) + level_unit(); });
    plotting::Axis* horizontal = m_view_model->horizontal_axis();
    horizontal->setName(QStringLiteral("Time (min)"));
    horizontal->setScale(scales::Linear);
    horizontal->setTrackerFormatter([](double v) { return QString::asprintf("%.2f min", v); });
    // Curve k belongs to channel k / 2 and shows LAF for even k and LAeq for odd k, as
    // update_strip reads them.
    for (plotting::Curve*& curve : m_curves) {
        curve = new plotting::Curve(m_view_model);
        curve->setData({}, {});
        m_view_model->add_plot_item(curve);
    }
    m_view_model->setShowLegend(true);

    connect(m_reset_action, &QAction::triggered, this, &SoundLevelMeterWidget::reset);
    connect(m_calibrate_action, &QAction::triggered, this,
            [parent] { CalibrationDialog::show_dialog(qobject_cast<QWidget*>(parent)); });
    connect(m_log, &MeasurementLog::toggle_requested, this, [this](bool on) { set_logging(on); });
    connect(m_log, &MeasurementLog::state_changed, m_view_model, &SoundLevelMeterViewModel::set_log);
    connect(m_view_model, &SoundLevelMeterViewModel::reset_requested, this, &SoundLevelMeterWidget::reset);
    connect(m_view_model, &SoundLevelMeterViewModel::logging_toggle_requested, this,
            [this] { set_logging(!logging()); });

    QStringList choices;
    for (const QuantityInfo& info : kInfo)
        choices << QString::fromLatin1(info.choice);
    // Any of these settings only changes what the read-outs show.
    const auto show = [this](auto) { refresh(); };
    std::vector<Setting> declared{
        Setting::choice(kKeyMain, QStringLiteral("Main read-out:"), QStringLiteral("slm_main_readout"),
                        choices, LAeq)
            .applies(show),
        Setting::choice(kKeyInterval, QStringLiteral("Leq interval:"), QStringLiteral("slm_leq_interval"),
                        {QStringLiteral("1 s"), QStringLiteral("10 s"), QStringLiteral("1 min"),
                         QStringLiteral("5 min"), QStringLiteral("15 min")},
                        SoundLevelAnalysis::kDefaultInterval)
            .applies([this](int index) {
                // The analysis resums its interval from the ring, so the new Leq shows at once.
                m_analysis.set_interval(index);
                refresh();
            }),
        Setting::integer(kKeyStrip, QStringLiteral("Strip:"), QStringLiteral("slm_strip_minutes"), 1,
                         kMaxStripMinutes, kDefaultStripMinutes, QStringLiteral(" min"))
            .when_done()
            .applies([this](int) { update_axes(); }),
        Setting::real(kKeyLogInterval, QStringLiteral("Log interval:"), QStringLiteral("slm_log_interval"),
                      0.1, 60.0, 1.0, 1, QStringLiteral(" s"), 0.1)
            .when_done()
            .applies([this](double seconds) { m_log->set_interval(seconds); }),
    };
    // One visibility flag per quantity, defaulting to kInfo's shown.
    for (int q = 0; q < kQuantities; ++q)
        declared.push_back(Setting::flag(show_key(q),
                                         QStringLiteral("Show ") + QString::fromLatin1(kInfo[q].choice),
                                         QStringLiteral("slm_") + show_key(q), kInfo[q].shown)
                               .applies(show));
    m_settings = new ViewSettings(QStringLiteral("Sound level meter settings"),
                                  logging::get("soundlevelmeter_settings"), this);
    m_settings->declare(std::move(declared));
    m_log->set_interval(m_settings->real(kKeyLogInterval));
    connect(&audio::Calibration::instance(), &audio::Calibration::changed, this,
            &SoundLevelMeterWidget::apply_calibration);
    // Pulls the current offsets once; later changes arrive through Calibration::changed.
    apply_calibration();
    refresh();
}

SoundLevelMeterWidget::~SoundLevelMeterWidget() = default;

void SoundLevelMeterWidget::set_buffer(audio::AudioBuffer* /*buffer*/) {
    // Every captured block is measured as it arrives: no history is read.
}

QDialog* SoundLevelMeterWidget::settings_dialog() const {
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

void SoundLevelMeterWidget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

void SoundLevelMeterWidget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
    m_log->save(settings);
}

void SoundLevelMeterWidget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
    m_log->restore(settings);
}

QList<QAction*> SoundLevelMeterWidget::actions() const {
    return {m_reset_action, m_log->toggle_action(), m_log->folder_action(), m_calibrate_action};
}

void SoundLevelMeterWidget::cleanup() {
    m_log->stop();
}

QString SoundLevelMeterWidget::level_unit() const {
    // Channel 1's unit labels the axis and the main read-out.
    return audio::Calibration::instance().unit(0);
}

void SoundLevelMeterWidget::apply_calibration() {
    const auto& calibration = audio::Calibration::instance();
    for (std::size_t c = 0; c < 2; ++c)
        m_analysis.set_offset_db(c, calibration.offset_db(static_cast<int>(c)));
    // The strip holds dB FS values, so only the labels shift, by channel 1's offset.
    m_view_model->vertical_axis()->setLabelOffset(calibration.offset_db(0));
    update_axes();
    m_stale = true;
}

QString SoundLevelMeterWidget::quantity_name(int quantity) const {
    // For example "LAeq,1min" for the 60 s interval.
    if (quantity == LAeqInterval)
        return QStringLiteral("LAeq,") + QString::fromLatin1(kIntervalNames[m_analysis.interval()]);
    return QString::fromLatin1(kInfo[quantity].id);
}

QString SoundLevelMeterWidget::quantity_id(int quantity) const {
    // "LAeq,1min" becomes "LAeq_1min" for CSV and log column names.
    return quantity_name(quantity).replace(',', '_');
}

// The main read-out always comes first, even if its own flag is off, and is never repeated in the
// table.
std::vector<int> SoundLevelMeterWidget::chosen_quantities() const {
    const int main = m_settings->integer(kKeyMain);
    std::vector<int> chosen{main};
    for (int q = 0; q < kQuantities; ++q)
        if (q != main && m_settings->flag(show_key(q)))
            chosen.push_back(q);
    return chosen;
}

void SoundLevelMeterWidget::reset() {
    m_analysis.reset();
    restart_strip();
    m_view_model->show_note(QStringLiteral("Measurement restarted: reset"));
    refresh();
}

// Zeroing the count hides the old ring entries: update_strip draws only indices below
// m_strip_count.
void SoundLevelMeterWidget::restart_strip() {
    m_strip_count = 0;
    m_strip_frames = 0;
    m_strip_stale = m_stale = true;
}

void SoundLevelMeterWidget::handle_new_data(const Array2D& block) {
    // Paused time is not measured: Leq, LAE and the statistics leave it out.
    if (m_paused)
        return;
    // before is zero only while the analysis has no channels, and that first start is not
    // announced as a restart.
    const int before = m_analysis.channels();
    // A new channel count has restarted the analysis with this block.
    if (m_analysis.process(block) && before != 0) {
        restart_strip();
        m_view_model->show_note(QStringLiteral("Measurement restarted: channel count changed"));
    }
    // Still nothing measured, as for an empty block before any input.
    if (m_analysis.channels() == 0)
        return;
    const auto frames = static_cast<std::int64_t>(block.cols());
    m_strip_frames += frames;
    m_stale = true;

    // Read only when a strip value or a log row falls due: ten times a
    // second, not with every block.
    const bool strip_due = m_strip_frames >= (m_strip_count + 1) * kStripStepFrames;
    // Called for every block so the log counts all frames towards its next row.
    const bool log_due = m_log->advance(frames);
    if (!strip_due && !log_due)
        return;
    const SoundLevelReading reading = m_analysis.read();
    // One block may complete several strip steps; each gets the same reading, stored at the count
    // modulo the capacity.
    while (m_strip_frames >= (m_strip_count + 1) * kStripStepFrames) {
        const auto at = static_cast<std::size_t>(m_strip_count) % kStripCapacity;
        for (std::size_t c = 0; c < 2; ++c) {
            const bool present = static_cast<int>(c) < reading.channels;
            // Kept in dB FS: a later calibration relabels, never moves, them.
            const double offset = present ? reading.channel[c].offset_db : 0.0;
            // [0][0] is the A-weighted F level, LAF; the second ring gets LAeq since reset.
            m_strip[c][0][at] = present ? reading.channel[c].level[0][0] - offset : kNone;
            m_strip[c][1][at] = present ? reading.channel[c].leq[0] - offset : kNone;
        }
        ++m_strip_count;
        m_strip_stale = true;
    }
    if (log_due)
        write_log_row(reading);
}

void SoundLevelMeterWidget::canvasUpdate() {
    if (m_stale)
        refresh();
}

// The newest min(count, capacity) LAF values of a channel, oldest first, in dB FS.
std::vector<double> SoundLevelMeterWidget::strip_laf(int channel) const {
    const auto n = std::min<std::int64_t>(m_strip_count, static_cast<std::int64_t>(kStripCapacity));
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = m_strip_count - n; i < m_strip_count; ++i)
        values.push_back(
            m_strip[static_cast<std::size_t>(channel)][0][static_cast<std::size_t>(i) % kStripCapacity]);
    return values;
}

void SoundLevelMeterWidget::update_axes() {
    m_view_model->vertical_axis()->setName(QStringLiteral("Level (") + level_unit() + QStringLiteral(")"));
    // Time runs from minus the strip length to now.
    m_view_model->horizontal_axis()->setRange(-m_settings->integer(kKeyStrip), 0.0);
    m_strip_stale = true;
    update_strip();
}

void SoundLevelMeterWidget::update_strip() {
    m_strip_stale = false;
    // Strip steps in the chosen length; older values stay in the ring but are not drawn.
    const std::int64_t span =
        m_settings->integer(kKeyStrip) * 60 * SoundLevelAnalysis::kSampleRate / kStripStepFrames;
    const std::int64_t first = std::max<std::int64_t>(0, m_strip_count - span);
    // With nothing measured yet, one channel's curves are named and drawn.
    const int channels = std::max(1, m_analysis.channels());
    for (std::size_t curve = 0; curve < m_curves.size(); ++curve) {
        const std::size_t channel = curve / 2;
        const std::vector<double>& ring = m_strip[channel][curve % 2];
        QString name = curve % 2 == 0 ? QStringLiteral("LAF") : QStringLiteral("LAeq");
        if (channels == 2)
            name += QStringLiteral(" ch%1").arg(channel + 1);
        m_curves[curve]->setName(static_cast<int>(channel) < channels ? name : QString());
        m_x.clear();
        m_y.clear();
        // The axis is labelled in channel 1's unit; another channel's
        // calibration moves its curve onto that scale.
        const auto& calibration = audio::Calibration::instance();
        // With channel 1 at 94 dB and channel 2 at 90 dB, the shift is −4, so channel 2 draws 4 dB
        // below the same dB FS value of channel 1.
        const double shift = calibration.offset_db(static_cast<int>(channel)) - calibration.offset_db(0);
        for (std::int64_t i = first; i < m_strip_count && static_cast<int>(channel) < channels; ++i) {
            const double value = ring[static_cast<std::size_t>(i) % kStripCapacity];
            // Nothing before the first value; silence after it lies along
            // the bottom.
            if (m_x.empty() && !std::isfinite(value))
                continue;
            // x is a fraction of the strip length with the newest value at 1: with a span of 600,
            // the value 599 steps old lands at 1 − 599/600.
            m_x.push_back(1.0 - static_cast<double>(m_strip_count - 1 - i) / static_cast<double>(span));
            // y runs from 0 at kStripHighDb to 1 at kStripLowDb, clamped; non-finite values after
            // the first lie at 1.
            m_y.push_back(
                std::isfinite(value)
                    ? std::clamp((kStripHighDb - value - shift) / (kStripHighDb - kStripLowDb), 0.0, 1.0)
                    : 1.0);
        }
        m_curves[curve]->swapData(m_x, m_y);
    }
}

void SoundLevelMeterWidget::refresh() {
    m_stale = false;
    const SoundLevelReading reading = m_analysis.read();
    // At least one main value, so "--" shows before any input.
    const int channels = std::max(1, reading.channels);
    const std::vector<int> chosen = chosen_quantities();
    // Channels the analysis does not measure read "--".
    const auto text = [&](int channel, int quantity) {
        return channel < reading.channels
                   ? one_decimal(value_of(reading.channel[std::size_t(channel)], quantity))
                   : QStringLiteral("--");
    };

    SoundLevelMeterViewModel::Readings r;
    r.channels = channels;
    r.main_name = quantity_name(chosen.front());
    r.main_values.clear();
    for (int c = 0; c < channels; ++c)
        r.main_values << text(c, chosen.front());
    r.unit = level_unit();
    for (std::size_t i = 1; i < chosen.size(); ++i) {
        QVariantMap row;
        row[QStringLiteral("name")] = quantity_name(chosen[i]);
        row[QStringLiteral("ch1")] = text(0, chosen[i]);
        row[QStringLiteral("ch2")] = text(1, chosen[i]);
        r.rows << row;
    }
    r.elapsed = hours_minutes_seconds(reading.elapsed_seconds);
    // The latch shows if either channel tripped.
    r.overload = reading.channel[0].overload || reading.channel[1].overload;
    m_view_model->set_readings(std::move(r));
    if (m_strip_stale)
        update_strip();
}

std::string SoundLevelMeterWidget::export_csv() const {
    const SoundLevelReading r = m_analysis.read();
    // Every quantity for every measured channel, whatever the table shows, each with that
    // channel's unit.
    CsvWriter csv({"quantity", "channel", "value", "unit"});
    for (int c = 0; c < r.channels; ++c)
        for (int q = 0; q < kQuantities; ++q) {
            const std::string unit = audio::Calibration::instance().unit(c).toStdString();
            csv << quantity_id(q) << c + 1 << value_of(r.channel[std::size_t(c)], q) << unit;
            csv.end_row();
        }
    return csv.text();
}

docks::ExportInfo SoundLevelMeterWidget::export_info() const {
    const SoundLevelReading r = m_analysis.read();
    return {
        {QStringLiteral("view"), QStringLiteral("Sound Level Meter")},
        {QStringLiteral("standard"), QStringLiteral("IEC 61672-1 (class 1 weightings)")},
        {QStringLiteral("level_reference"), level_reference(std::max(1, r.channels))},
        {QStringLiteral("channels"), r.channels},
        {QStringLiteral("elapsed_s"), r.elapsed_seconds},
        {QStringLiteral("leq_interval_s"), r.interval_seconds},
        {QStringLiteral("weighting"),
         QStringLiteral("A, C, Z (frequency); F 125 ms, S 1 s, I 35 ms rise (time, I not IEC 61672-1)")},
        {QStringLiteral("statistics"), QStringLiteral("LAF sampled every 100 ms in 0.1 dB classes")},
        {QStringLiteral("overload"), r.channel[0].overload || r.channel[1].overload},
    };
}

// ---- the log

bool SoundLevelMeterWidget::logging() const {
    return m_log->active();
}

QString SoundLevelMeterWidget::log_file() const {
    return m_log->file_path();
}

QString SoundLevelMeterWidget::log_folder() const {
    return m_log->folder();
}

void SoundLevelMeterWidget::set_log_folder(const QString& folder) {
    m_log->set_folder(folder);
}

// Returns true when stopping or already logging, otherwise what the log's start returns.
bool SoundLevelMeterWidget::set_logging(bool on) {
    if (!on) {
        m_log->stop();
        return true;
    }
    if (logging())
        return true;
    // The columns are fixed for the file: the quantities chosen now, for
    // the channels measured now (one until the input has spoken).
    m_log_quantities = chosen_quantities();
    m_log_channels = std::max(1, m_analysis.channels());
    QStringList columns;
    // Columns are channel-major, like "LAF_ch1", in the order write_log_row fills them.
    for (int c = 0; c < m_log_channels; ++c)
        for (const int q : m_log_quantities)
            columns << quantity_id(q) + QStringLiteral("_ch%1").arg(c + 1);
    return m_log->start(columns);
}

void SoundLevelMeterWidget::write_log_row(const SoundLevelReading& r) {
    std::vector<double> values;
    values.reserve(m_log_quantities.size() * static_cast<std::size_t>(m_log_channels));
    for (int c = 0; c < m_log_channels; ++c)
        for (const int q : m_log_quantities)
            values.push_back(c < r.channels ? value_of(r.channel[std::size_t(c)], q) : kNone);
    m_log->write(values);
}

}  // namespace veltrane::views
