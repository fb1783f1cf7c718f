#pragma once

#include <QDialog>

#include "core/settingsstore.h"

class QDoubleSpinBox;

namespace veltrane::views {

class Delay_Estimator_Widget;

// The delay range, applied once editing ends (each new range restarts the
// analysis, so typing "600" must not pass through 6 and 60 first), and the
// air temperature that sets the speed of sound for the distance.
class Delay_Estimator_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    Delay_Estimator_Settings_Dialog(QWidget* parent, Delay_Estimator_Widget* widget);

    void saveState(SettingsStore& settings) const;
    // A missing, malformed or out-of-range value reads as the default.
    void restoreState(const SettingsStore& settings);

    QDoubleSpinBox* delayrange_spinbox() const { return m_double_spinbox_delayrange; }
    QDoubleSpinBox* temperature_spinbox() const { return m_temperature; }

private:
    QDoubleSpinBox* m_double_spinbox_delayrange;
    QDoubleSpinBox* m_temperature;
};

}  // namespace veltrane::views
