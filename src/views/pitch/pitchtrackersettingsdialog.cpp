/*
 * Builds a form of four spin boxes: the two frequency bounds, the display duration and the
 * detection threshold. When a widget is given, each value change goes straight to the matching
 * PitchTrackerWidget slot, so there is no confirm step. save_state and restore_state persist the
 * same four values under fixed keys, with the widget's and the tracker's defaults as fallbacks.
 */
#include "views/pitch/pitchtrackersettingsdialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>

#include "core/constants.h"
#include "views/common/settingsrows.h"
#include "views/pitch/pitchtracker.h"
#include "views/pitch/pitchtrackerwidget.h"

namespace veltrane::views {

namespace {
const QString kMinFreqKey = QStringLiteral("min_freq");
const QString kMaxFreqKey = QStringLiteral("max_freq");
const QString kDurationKey = QStringLiteral("duration");
const QString kMinDbKey = QStringLiteral("min_db");
// Both frequency boxes stop at the Nyquist frequency, half the sampling rate.
constexpr int kMaxFreq = SAMPLING_RATE / 2;
}  // namespace

PitchTrackerSettingsDialog::PitchTrackerSettingsDialog(QWidget* parent, PitchTrackerWidget* widget)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pitch Tracker Settings"));
    auto* layout = new QFormLayout(this);
    const QString hz = QStringLiteral(" Hz");
    // The third argument repeats the settings key as the widget's object name, the same one the
    // widget's ViewSettings declaration uses.
    m_min_freq = add_spin_row(layout, QStringLiteral("Min:"), QStringLiteral("min_freq"), 10, kMaxFreq,
                              PitchTrackerWidget::DEFAULT_MIN_FREQ, hz, 10);
    m_max_freq = add_spin_row(layout, QStringLiteral("Max:"), QStringLiteral("max_freq"), 10, kMaxFreq,
                              PitchTrackerWidget::DEFAULT_MAX_FREQ, hz, 10);
    m_duration = add_spin_row(layout, QStringLiteral("Duration:"), QStringLiteral("duration"), 5, 600,
                              PitchTrackerWidget::DEFAULT_DURATION, QStringLiteral(" s"));
    m_min_db = add_double_spin_row(layout, QStringLiteral("Min Amplitude:"), QStringLiteral("min_db"), -100.0,
                                   0.0, PitchTracker::DEFAULT_MIN_DB, 2, QStringLiteral(" dB"));
    // The arrows step in whole dB while two decimals can still be typed.
    m_min_db->setSingleStep(1.0);

    // Without a widget the dialog only edits and persists the values, and nothing reacts to them.
    if (widget) {
        connect(m_min_freq, qOverload<int>(&QSpinBox::valueChanged), widget,
                &PitchTrackerWidget::set_min_freq);
        connect(m_max_freq, qOverload<int>(&QSpinBox::valueChanged), widget,
                &PitchTrackerWidget::set_max_freq);
        connect(m_duration, qOverload<int>(&QSpinBox::valueChanged), widget,
                &PitchTrackerWidget::set_duration);
        connect(m_min_db, qOverload<double>(&QDoubleSpinBox::valueChanged), widget,
                &PitchTrackerWidget::set_min_db);
    }
}

void PitchTrackerSettingsDialog::save_state(SettingsStore& settings) const {
    // The keys are the ones restore_state reads back, and the threshold is stored as a double.
    settings.setValue(kMinFreqKey, m_min_freq->value());
    settings.setValue(kMaxFreqKey, m_max_freq->value());
    settings.setValue(kDurationKey, m_duration->value());
    settings.setValue(kMinDbKey, m_min_db->value());
}

void PitchTrackerSettingsDialog::restore_state(const SettingsStore& settings) {
    // Each restore uses the same default as the constructor, so a missing entry leaves the box
    // where a fresh dialog would put it.
    restore_value(m_min_freq, settings, kMinFreqKey, PitchTrackerWidget::DEFAULT_MIN_FREQ);
    restore_value(m_max_freq, settings, kMaxFreqKey, PitchTrackerWidget::DEFAULT_MAX_FREQ);
    restore_value(m_duration, settings, kDurationKey, PitchTrackerWidget::DEFAULT_DURATION);
    restore_value(m_min_db, settings, kMinDbKey, PitchTracker::DEFAULT_MIN_DB);
}

}  // namespace veltrane::views
