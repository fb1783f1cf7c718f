/*
 * Builds a form with two spin rows, the delay range and the air temperature, taking their limits
 * and defaults from Delay_Analysis and Delay_Estimator_Widget. When a widget is given, each
 * committed value is forwarded to that widget's setters. saveState and restoreState keep the two
 * values under fixed keys.
 */
#include "views/delay/delayestimatorsettingsdialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>

#include "views/common/settingsrows.h"
#include "views/delay/delayanalysis.h"
#include "views/delay/delayestimatorwidget.h"

namespace veltrane::views {

namespace {
// These are the same names the widget declares for its own settings, so a value stored through one
// can be read back through the other.
const QString kDelayRangeKey = QStringLiteral("delay_range");
const QString kTemperatureKey = QStringLiteral("air_temperature");
}  // namespace

Delay_Estimator_Settings_Dialog::Delay_Estimator_Settings_Dialog(QWidget* parent,
                                                                 Delay_Estimator_Widget* widget)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Delay estimator settings"));
    auto* layout = new QFormLayout(this);
    m_double_spinbox_delayrange = add_double_spin_row(
        layout, QStringLiteral("Delay range (maximum delay that is reliably estimated):"),
        QStringLiteral("double_spinbox_delayrange"), Delay_Analysis::kMinDelayrange,
        Delay_Analysis::kMaxDelayrange, Delay_Analysis::DEFAULT_DELAYRANGE, 1, QStringLiteral(" s"));
    // With tracking off, valueChanged fires only when an edit is committed, not on each keystroke,
    // so the widget receives one range instead of every partial number on the way.
    m_double_spinbox_delayrange->setKeyboardTracking(false);
    using W = Delay_Estimator_Widget;
    m_temperature = add_double_spin_row(layout, QStringLiteral("Air temperature (for the distance):"),
                                        QStringLiteral("double_spinbox_temperature"), W::kMinTemperature,
                                        W::kMaxTemperature, W::DEFAULT_TEMPERATURE, 1, QStringLiteral(" °C"));
    // With a null widget the dialog still edits, saves and restores both values, but nothing is
    // applied.
    if (widget) {
        connect(m_double_spinbox_delayrange, qOverload<double>(&QDoubleSpinBox::valueChanged), widget,
                &W::set_delayrange);
        connect(m_temperature, qOverload<double>(&QDoubleSpinBox::valueChanged), widget, &W::set_temperature);
    }
}

void Delay_Estimator_Settings_Dialog::saveState(SettingsStore& settings) const {
    settings.setValue(kDelayRangeKey, m_double_spinbox_delayrange->value());
    settings.setValue(kTemperatureKey, m_temperature->value());
}

void Delay_Estimator_Settings_Dialog::restoreState(const SettingsStore& settings) {
    restore_value(m_double_spinbox_delayrange, settings, kDelayRangeKey, Delay_Analysis::DEFAULT_DELAYRANGE);
    restore_value(m_temperature, settings, kTemperatureKey, Delay_Estimator_Widget::DEFAULT_TEMPERATURE);
}

}  // namespace veltrane::views
