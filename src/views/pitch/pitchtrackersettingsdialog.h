#pragma once

#include <QDialog>

#include "core/settingsstore.h"

class QDoubleSpinBox;
class QSpinBox;

namespace veltrane::views {

class PitchTrackerWidget;

// Displayed frequency range, time span and detection threshold of the pitch
// tracker; every change applies at once.
class PitchTrackerSettingsDialog : public QDialog {
    Q_OBJECT
public:
    PitchTrackerSettingsDialog(QWidget* parent, PitchTrackerWidget* widget);

    void save_state(SettingsStore& settings) const;
    // A missing value, one of the wrong type or out of range reads as the
    // default.
    void restore_state(const SettingsStore& settings);

    QSpinBox* min_freq() const { return m_min_freq; }
    QSpinBox* max_freq() const { return m_max_freq; }
    QSpinBox* duration() const { return m_duration; }
    QDoubleSpinBox* min_db() const { return m_min_db; }

private:
    QSpinBox* m_min_freq;
    QSpinBox* m_max_freq;
    QSpinBox* m_duration;
    QDoubleSpinBox* m_min_db;
};

}  // namespace veltrane::views
