#pragma once

#include <QDialog>

#include "audio/devicerecord.h"
#include "core/settingsstore.h"

class QComboBox;

namespace veltrane::generators {

class Generator_Widget;

// Chooses the generator's output device.
// Thread contract: GUI thread only.
class Generator_Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    Generator_Settings_Dialog(QWidget* parent, Generator_Widget* widget);

    QComboBox* comboBox_outputDevice() const { return m_combo; }
    // Shows the entry without acting on it.
    void show_device(int index);
    // Shows the widget's device without acting on it.
    void show_current_device();
    // Fills the list again from the backend's output devices (listed anew).
    void refill();
    // Selects the device's entry, which changes the device when it differs.
    void select_device(const audio::DeviceRecord& device);

    void saveState(SettingsStore& settings) const;
    // A stored name that matches no entry exactly leaves the device as it is.
    void restoreState(const SettingsStore& settings);

private:
    Generator_Widget* m_widget;
    QComboBox* m_combo;
};

}  // namespace veltrane::generators
