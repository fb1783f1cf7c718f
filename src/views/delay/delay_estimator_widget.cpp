/*
 * Shows the delay estimate of two channels. Blocks go to a worker, whose snapshot feeds both the
 * view model on each canvas update and the CSV export. The settings dialog, parented to the main
 * window, holds the delay range and forwards changes to set_delayrange, which passes them on to
 * the worker. Saving and restoring go through the dialog.
 */
#include "views/delay/delay_estimator_widget.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/csvwriter.h"
#include "views/delay/delay_estimator_settings_dialog.h"

namespace veltrane::views {

Delay_Estimator_Widget::Delay_Estimator_Widget(QObject* parent)
    : docks::AudioWidget(parent), m_view_model(new Delay_Estimator_View_Model(this)) {
    // qobject_cast gives null when the parent is not a widget, which leaves the dialog a top-level
    // window.
    m_settings_dialog = new Delay_Estimator_Settings_Dialog(qobject_cast<QWidget*>(parent), this);
}

// The QPointer turns null if the dialog was already deleted, and deleting null does nothing.
Delay_Estimator_Widget::~Delay_Estimator_Widget() {
    // The dialog belongs to the main window, which outlives many widgets.
    delete m_settings_dialog.data();
}

void Delay_Estimator_Widget::saveState(SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->saveState(settings);
}

void Delay_Estimator_Widget::restoreState(const SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->restoreState(settings);
}

// A zero extremum, as a silent window leaves it, reads as in-phase.
QString Delay_Estimator_Widget::polarity_text(const Delay_Result& result) {
    return result.Xcorr_extremum >= 0.0 ? QStringLiteral("In-phase") : QStringLiteral("Reversed phase");
}

std::string Delay_Estimator_Widget::export_csv() const {
    CsvWriter csv({"delay_ms", "distance_m", "polarity", "confidence_percent"});
    const Delay_Estimator_Worker::Snapshot snap = m_worker.snapshot();
    // The result before the first window reads 0 ms, in phase: not a
    // measurement, and must not pass for one.
    if (!m_two_channels || snap.windows == 0) {
        // A row of four empty cells keeps the header's shape.
        csv.empty().empty().empty().empty();
    } else {
        const Delay_Result& r = snap.result;
        csv << r.delay_ms << r.distance_m << polarity_text(r) << r.correlation;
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
        {QStringLiteral("speed_of_sound_m_per_s"), Delay_Analysis::kSpeedOfSound},
    };
}

void Delay_Estimator_Widget::settings_called(bool /*checked*/) {
    if (!m_settings_dialog)
        return;
    m_settings_dialog->show();
    m_settings_dialog->raise();
    m_settings_dialog->activateWindow();
}

void Delay_Estimator_Widget::set_delayrange(double delay_s) {
    if (std::isnan(delay_s))
        return;
    delay_s = std::clamp(delay_s, Delay_Analysis::kMinDelayrange, Delay_Analysis::kMaxDelayrange);
    // Clamped as the analysis clamps, so a value that clamps to the current range, such as one
    // above the maximum while the maximum is set, is not passed on again.
    if (delay_s == m_delayrange_s)
        return;
    m_delayrange_s = delay_s;
    m_worker.set_delayrange(delay_s);
}

void Delay_Estimator_Widget::handle_new_data(const Array2D& block) {
    // Re-evaluated for each block: only rows 0 and 1 are analysed, and a one-channel block
    // switches the view to N/A and the export to empty cells until two channels come back.
    m_two_channels = block.rows() >= 2;
    if (m_two_channels)
        m_worker.push(block.row(0), block.row(1));
}

void Delay_Estimator_Widget::canvasUpdate() {
    if (!m_two_channels) {
        m_view_model->setDelay(QStringLiteral("N/A ms\n(N/A m)"));
        m_view_model->setDelay_value(QStringLiteral("N/A"));
        m_view_model->setDistance_value(QStringLiteral("N/A"));
        m_view_model->setCorrelation(QStringLiteral("N/A %"));
        m_view_model->setPolarity(QStringLiteral("N/A"));
        m_view_model->setChannel_info(QStringLiteral(
            "Delay estimator only works\nwith two channels.\nSelect two-channels mode\nin the setup "
            "window."));
        m_view_model->setStatus(QString());
        return;
    }
    const Delay_Estimator_Worker::Snapshot snap = m_worker.snapshot();
    const Delay_Result& r = snap.result;
    // E.g. a delay of 2.04 ms and a distance of 0.7 m show as "2.0 ms\n= 0.70 m".
    m_view_model->setDelay(QString::asprintf("%.1f ms\n= %.2f m", r.delay_ms, r.distance_m));
    m_view_model->setDelay_value(QString::asprintf("%.1f", r.delay_ms));
    m_view_model->setDistance_value(QString::asprintf("%.2f", r.distance_m));
    m_view_model->setCorrelation(QString::asprintf("%d%%", r.correlation));
    m_view_model->setPolarity(polarity_text(r));
    m_view_model->setChannel_info(QString());
    // The notice shows while the snapshot's estimate_seconds exceeds kComputingNoticeSeconds;
    // otherwise the status is cleared.
    m_view_model->setStatus(snap.estimate_seconds > kComputingNoticeSeconds ? QStringLiteral("computing…")
                                                                            : QString());
}

}  // namespace veltrane::views
