/*
 * Shows a single label saying the level meters have no settings. The save and restore calls accept
 * any store and touch nothing.
 */
#include "views/levels/levelssettingsdialog.h"

#include <QFormLayout>
#include <QLabel>

namespace veltrane::views {

Levels_Settings_Dialog::Levels_Settings_Dialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Levels settings");
    auto* layout = new QFormLayout(this);
    layout->addRow(new QLabel("No settings for the levels.", this));
}

void Levels_Settings_Dialog::saveState(SettingsStore&) {}

void Levels_Settings_Dialog::restoreState(const SettingsStore&) {}

}  // namespace veltrane::views
