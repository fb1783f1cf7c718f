#pragma once

#include <QDialog>

#include "core/settingsstore.h"

namespace veltrane::views {

// The level meters have nothing to configure; the dialog says so. It keeps the
// save/restore pair of every settings dialog, storing and reading nothing.
class Levels_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Levels_Settings_Dialog(QWidget* parent);

    void saveState(SettingsStore& settings);
    void restoreState(const SettingsStore& settings);
};

}  // namespace veltrane::views
