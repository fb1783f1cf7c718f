#pragma once

#include <QDialog>

#include "core/settingsstore.h"

class QSpinBox;

namespace veltrane::views {

class LongLevelWidget;

// Level range, response time and duration of the long-time levels; a typed
// value applies when editing ends.
class LongLevels_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    LongLevels_Settings_Dialog(QWidget* parent, LongLevelWidget* widget);

    void saveState(SettingsStore& settings) const;
    // A value that is missing, of the wrong type or outside its spin box's
    // range reads as the default.
    void restoreState(const SettingsStore& settings);

    QSpinBox* specmax() const { return m_specmax; }
    QSpinBox* specmin() const { return m_specmin; }
    QSpinBox* resptime() const { return m_resptime; }
    QSpinBox* timemax() const { return m_timemax; }

private:
    QSpinBox* m_specmax;
    QSpinBox* m_specmin;
    QSpinBox* m_resptime;
    QSpinBox* m_timemax;
};

}  // namespace veltrane::views
