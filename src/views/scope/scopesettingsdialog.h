#pragma once

#include <QDialog>

#include "core/settingsstore.h"

class QDoubleSpinBox;

namespace veltrane::views {

class Scope_Widget;

// The scope's one setting, the time range; every change applies at once.
class Scope_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    Scope_Settings_Dialog(QWidget* parent, Scope_Widget* scope_widget);

    void saveState(SettingsStore& settings) const;
    // A missing or unusable value reads as the default; the spin box clamps
    // the rest to its range and one decimal.
    void restoreState(const SettingsStore& settings);

    QDoubleSpinBox* timerange_spinbox() const { return m_doubleSpinBox_timerange; }

private:
    QDoubleSpinBox* m_doubleSpinBox_timerange;
};

}  // namespace veltrane::views
