/*
 * Owns a view model, a ViewSettings and a worker. handle_new_data passes each two-channel block to
 * the worker, and canvasUpdate reads one worker snapshot per display tick and turns it into the
 * view model's texts. Range and temperature changes arrive through the declared settings, reach
 * set_delayrange and set_temperature, and a range the worker refuses comes back through the
 * snapshot's failure count. export_csv reports the same snapshot.
 */
#include "views/delay/delayestimatorwidget.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/csvwriter.h"
#include "core/log.h"
#include "views/common/viewsettings.h"

namespace veltrane::views {

namespace {
spdlog::logger& logger() {
    static auto log = logging::get("delay_estimator");
    return *log;
}

// Two decimals, without the "-0.00" of a value just below zero.
QString hundredths(double value) {
    // Rounding first, then adding 0.0, turns -0.004 into round(-0.4) / 100 = -0.0 and then 0.0,
    // which prints "0.00"; printing -0.004 directly would give "-0.00".
    return QString::asprintf("%.2f", std::round(value * 100.0) / 100.0 + 0.0);
}
}  // namespace

Delay_Estimator_Widget::Delay_Estimator_Widget(QObject* parent)
    : docks::AudioWidget(parent),
      m_view_model(new Delay_Estimator_View_Model(this)),
      m_settings(new ViewSettings(QStringLiteral("Delay estimator settings"), nullptr, this)) {
    // Both entries pass through the clamping setters below, and "delay_range" is applied only once
    // editing is done, so a half-typed number never restarts the analysis.
    m_settings->declare({
        Setting::real(QStringLiteral("delay_range"),
                      QStringLiteral("Delay range (maximum delay that is reliably estimated):"),
                      QStringLiteral("double_spinbox_delayrange"), Delay_Analysis::kMinDelayrange,
                      Delay_Analysis::kMaxDelayrange, DEFAULT_DELAYRANGE, 1, QStringLiteral(" s"))
            .when_done()
            .applies([this](double s) { set_delayrange(s); }),
        Setting::real(QStringLiteral("air_temperature"),
                      QStringLiteral("Air temperature (for the distance):"),
                      QStringLiteral("double_spinbox_temperature"), kMinTemperature, kMaxTemperature,
                      DEFAULT_TEMPERATURE, 1, QStringLiteral(" °C"))
            .applies([this](double c) { set_temperature(c); }),
    });
}

Delay_Estimator_Widget::~Delay_Estimator_Widget() = default;

QDialog* Delay_Estimator_Widget::settings_dialog() const {
    // If the parent is not a QWidget, qobject_cast yields nullptr and the dialog has no parent.
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

void Delay_Estimator_Widget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
}

void Delay_Estimator_Widget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
}

QString Delay_Estimator_Widget::polarity_text(const Delay_Result& result) {
    // A zero extremum counts as in-phase, which is why the default result must not be shown as a
    // measurement.
    return result.Xcorr_extremum >= 0.0 ? QStringLiteral("In-phase") : QStringLiteral("Reversed phase");
}

std::string Delay_Estimator_Widget::export_csv() const {
    CsvWriter csv({"delay_ms", "distance_m", "polarity", "confidence_percent"});
    const Delay_Estimator_Worker::Snapshot snap = m_worker.snapshot();
    // The result before the first window reads 0 ms, in phase: not a
    // measurement, and must not pass for one.
    if (!m_two_channels || snap.windows == 0) {
        // Four empty cells keep the row as wide as the header.
        csv.empty().empty().empty().empty();
    } else {
        const Delay_Result& r = snap.result;
        // The distance uses the current temperature. For example, 2.5 ms at 343.2 m/s gives 0.858
        // m, and a negative delay gives a negative distance.
        csv << r.delay_ms << r.delay_ms * 0.001 * speed_of_sound() << polarity_text(r) << r.correlation;
    }
    csv.end_row();
    return csv.text();
}

docks::ExportInfo Delay_Estimator_Widget::export_info() const {
    return {
        {QStringLiteral("view"), QStringLiteral("Delay Estimator")},
        {QStringLiteral("delay"),
         QStringLiteral("how long channel 2 lags channel 1 (negative: channel 1 lags), from "
                        "the smoothed cross-correlation")},
        {QStringLiteral("delay_range_s"), m_delayrange_s},
        {QStringLiteral("correlation_sample_rate_hz"), Delay_Analysis::subsampled_sampling_rate},
        {QStringLiteral("air_temperature_c"), m_temperature_c},
        {QStringLiteral("speed_of_sound_m_per_s"), speed_of_sound()},
    };
}

void Delay_Estimator_Widget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

void Delay_Estimator_Widget::set_delayrange(double delay_s) {
    if (std::isnan(delay_s))
        return;
    // A request of 5000 s becomes 1000 s. The equality test runs after clamping, so a repeated or
    // clamped-to-current value does not restart the worker. NaN returns first because comparisons
    // with it are never equal.
    delay_s = std::clamp(delay_s, Delay_Analysis::kMinDelayrange, Delay_Analysis::kMaxDelayrange);
    if (delay_s == m_delayrange_s)
        return;
    m_delayrange_s = delay_s;
    // A new request replaces any earlier refusal message.
    m_failure_text.clear();
    m_worker.set_delayrange(delay_s);
}

void Delay_Estimator_Widget::set_temperature(double celsius) {
    if (std::isnan(celsius))
        return;
    // No equality test is needed here, because the temperature only feeds the speed that each tick
    // recomputes.
    m_temperature_c = std::clamp(celsius, kMinTemperature, kMaxTemperature);
}

double Delay_Estimator_Widget::speed_of_sound() const {
    return views::speed_of_sound(m_temperature_c);
}

void Delay_Estimator_Widget::take_failure(const Delay_Estimator_Worker::Snapshot& snap) {
    // The snapshot is read on every tick, so comparing the failure count makes each refusal logged
    // once.
    if (snap.failures == m_failures_seen)
        return;
    m_failures_seen = snap.failures;
    const QString range = QString::number(snap.failed_range);
    const QString text =
        snap.out_of_memory
            ? QStringLiteral("Not enough memory for a %1 s range").arg(range)
            : QStringLiteral("Cannot use a %1 s range: %2").arg(range, QString::fromStdString(snap.reason));
    logger().error("{}", text.toStdString());
    // A later range may be on its way: only the last one asked for counts.
    if (snap.failed_range != m_delayrange_s)
        return;
    m_failure_text = text;
    // In effect already: the setting follows without restarting the worker.
    m_delayrange_s = snap.delayrange;
    m_settings->set(QStringLiteral("delay_range"), snap.delayrange);
}

void Delay_Estimator_Widget::handle_new_data(const Array2D& block) {
    // Rows beyond the second are ignored. The flag is updated for each block, so dropping to one
    // channel shows N/A from the next tick.
    m_two_channels = block.rows() >= 2;
    if (m_two_channels)
        m_worker.push(block.row(0), block.row(1));
}

void Delay_Estimator_Widget::canvasUpdate() {
    // A single snapshot keeps the delay, confidence, polarity and failure state of one tick
    // consistent.
    const Delay_Estimator_Worker::Snapshot snap = m_worker.snapshot();
    take_failure(snap);
    // The speed is computed once so that the distance and the speed text agree.
    const double speed = speed_of_sound();
    // Rounded as the dialog shows it; + 0.0 turns -0 into 0.
    m_view_model->setSpeed(
        QString::asprintf("%.1f m/s at %g °C", speed, std::round(m_temperature_c * 10.0) / 10.0 + 0.0));
    if (!m_two_channels) {
        m_view_model->setDelay(QStringLiteral("N/A ms\n(N/A m)"));
        m_view_model->setDelay_value(QStringLiteral("N/A"));
        m_view_model->setDistance_value(QStringLiteral("N/A"));
        m_view_model->setCorrelation(QStringLiteral("N/A %"));
        m_view_model->setPolarity(QStringLiteral("N/A"));
        m_view_model->setChannel_info(QStringLiteral(
            "Delay estimator only works\nwith two channels.\nSelect two-channels mode\nin the setup "
            "window."));
        // A refusal is still reported while only one channel is present.
        m_view_model->setStatus(m_failure_text);
        return;
    }
    const Delay_Result& r = snap.result;
    const double distance_m = r.delay_ms * 0.001 * speed;
    m_view_model->setDelay(hundredths(r.delay_ms) + QStringLiteral(" ms\n= ") + hundredths(distance_m) +
                           QStringLiteral(" m"));
    m_view_model->setDelay_value(hundredths(r.delay_ms));
    m_view_model->setDistance_value(hundredths(distance_m));
    m_view_model->setCorrelation(QString::asprintf("%d%%", r.correlation));
    m_view_model->setPolarity(polarity_text(r));
    // The empty string clears the one-channel notice left by earlier ticks.
    m_view_model->setChannel_info(QString());
    if (!m_failure_text.isEmpty())
        m_view_model->setStatus(m_failure_text);
    else
        m_view_model->setStatus(snap.estimate_seconds > kComputingNoticeSeconds ? QStringLiteral("computing…")
                                                                                : QString());
}

}  // namespace veltrane::views
