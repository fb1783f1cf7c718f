/*
 * Settings dialog of the delay estimator: one spin box for the delay range, bounded by the
 * analysis limits. Its value is saved and restored under "delay_range" and is passed to the widget
 * whenever it changes.
 */
#include "views/delay/delay_estimator_settings_dialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>

#include "views/common/settingsrows.h"
#include "views/delay/delay_analysis.h"
#include "views/delay/delay_estimator_widget.h"

namespace veltrane::views {

namespace {
const QString kDelayRangeKey = QStringLiteral("delay_range");
}

Delay_Estimator_Settings_Dialog::Delay_Estimator_Settings_Dialog(QWidget* parent,
                                                                 Delay_Estimator_Widget* widget)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Delay estimator settings"));
    auto* layout = new QFormLayout(this);
    m_double_spinbox_delayrange = add_double_spin_row(
        layout, QStringLiteral("Delay range (maximum delay that is reliably estimated):"),
        QStringLiteral("double_spinbox_delayrange"), Delay_Analysis::kMinDelayrange,
        Delay_Analysis::kMaxDelayrange, Delay_Analysis::DEFAULT_DELAYRANGE, 1, QStringLiteral(" s"));
    // Without keyboard tracking, a typed value reaches the widget only when editing ends, rather
    // than at each keystroke, each of which could resize the analysis window.
    m_double_spinbox_delayrange->setKeyboardTracking(false);
    // With no widget, the spin box is not connected and only affects what is saved.
    if (widget)
        connect(m_double_spinbox_delayrange, qOverload<double>(&QDoubleSpinBox::valueChanged), widget,
                &Delay_Estimator_Widget::set_delayrange);
}

void Delay_Estimator_Settings_Dialog::saveState(SettingsStore& settings) const {
    settings.setValue(kDelayRangeKey, m_double_spinbox_delayrange->value());
}

void Delay_Estimator_Settings_Dialog::restoreState(const SettingsStore& settings) {
    restore_value(m_double_spinbox_delayrange, settings, kDelayRangeKey, Delay_Analysis::DEFAULT_DELAYRANGE);
}

}  // namespace veltrane::views
