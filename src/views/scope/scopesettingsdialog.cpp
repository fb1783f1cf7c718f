/*
 * Builds a one-field dialog for the scope's time range in milliseconds, limited to the widget's
 * minimum and maximum. When a widget is given, each change is forwarded to
 * Scope_Widget::set_timerange. The value is saved and restored under a single key.
 */
#include "views/scope/scopesettingsdialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <cmath>

#include "views/scope/scopewidget.h"

namespace veltrane::views {

namespace {
const QString kTimeRangeKey = QStringLiteral("timeRange");
}

Scope_Settings_Dialog::Scope_Settings_Dialog(QWidget* parent, Scope_Widget* scope_widget)
    : QDialog(parent), m_doubleSpinBox_timerange(new QDoubleSpinBox(this)) {
    setWindowTitle(QStringLiteral("Scope settings"));

    // This object name is the one the widget's ViewSettings declaration gives the same field.
    m_doubleSpinBox_timerange->setObjectName(QStringLiteral("doubleSpinBox_timerange"));
    m_doubleSpinBox_timerange->setDecimals(1);
    m_doubleSpinBox_timerange->setMinimum(Scope_Widget::kMinTimerange);
    m_doubleSpinBox_timerange->setMaximum(Scope_Widget::kMaxTimerange);
    m_doubleSpinBox_timerange->setValue(Scope_Widget::DEFAULT_TIMERANGE);
    m_doubleSpinBox_timerange->setSuffix(QStringLiteral(" ms"));

    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Time range:"), m_doubleSpinBox_timerange);

    // Without a widget the dialog only holds and persists the value.
    if (scope_widget)
        connect(m_doubleSpinBox_timerange, qOverload<double>(&QDoubleSpinBox::valueChanged), scope_widget,
                &Scope_Widget::set_timerange);
}

void Scope_Settings_Dialog::saveState(SettingsStore& settings) const {
    settings.setValue(kTimeRangeKey, m_doubleSpinBox_timerange->value());
}

void Scope_Settings_Dialog::restoreState(const SettingsStore& settings) {
    // A value of the wrong type or a missing one falls back to the default through the second
    // argument.
    double value = settings.value<double>(kTimeRangeKey, Scope_Widget::DEFAULT_TIMERANGE);
    // "nan" or "inf" in a hand-edited file would otherwise reach the spin box.
    if (!std::isfinite(value))
        value = Scope_Widget::DEFAULT_TIMERANGE;
    m_doubleSpinBox_timerange->setValue(value);
}

}  // namespace veltrane::views
