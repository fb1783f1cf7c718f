/*
 * A dialog with one combo box of the backend's output devices; entry positions are used as
 * positions in output_devices. A choice by the user goes to the widget's device_changed slot.
 * show_device and show_current_device move the selection with signals blocked, so they only
 * reflect the state. refill rebuilds the list after the devices change, then reselects the
 * widget's device or nothing. The entry's text is what gets saved and restored.
 */
#include "views/generator/generatorsettingsdialog.h"

#include <algorithm>

#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

#include "audio/audiobackend.h"
#include "views/generator/generatorwidget.h"

namespace veltrane::generators {

Generator_Settings_Dialog::Generator_Settings_Dialog(QWidget* parent, Generator_Widget* widget)
    : QDialog(parent), m_widget(widget), m_combo(new QComboBox(this)) {
    setWindowTitle(tr("Generator settings"));
    auto* layout = new QFormLayout(this);
    m_combo->setObjectName("comboBox_outputDevice");
    m_combo->addItems(widget->backend().get_readable_output_devices_list());
    if (const auto& device = widget->device())
        select_device(*device);
    layout->addRow(tr("Select the output device:"), m_combo);
    // Connected after the fill, so the initial selection changes nothing.
    connect(m_combo, qOverload<int>(&QComboBox::currentIndexChanged), widget,
            &Generator_Widget::device_changed);
}

void Generator_Settings_Dialog::show_device(int index) {
    const QSignalBlocker blocker(m_combo);
    m_combo->setCurrentIndex(index);
}

void Generator_Settings_Dialog::show_current_device() {
    const auto& devices = m_widget->backend().output_devices;
    const auto& device = m_widget->device();
    // Matched by name and host API instead of by the whole record, so a renumbered device is still
    // found; no match gives -1, which clears the selection.
    const auto it =
        device ? std::find_if(devices.begin(), devices.end(),
                              [&](const audio::DeviceRecord& d) {
                                  return d.name == device->name && d.hostapi_name == device->hostapi_name;
                              })
               : devices.end();
    show_device(it == devices.end() ? -1 : static_cast<int>(it - devices.begin()));
}

void Generator_Settings_Dialog::refill() {
    {
        const QSignalBlocker blocker(m_combo);
        m_combo->clear();
        m_combo->addItems(m_widget->backend().get_readable_output_devices_list());
    }
    show_current_device();
}

void Generator_Settings_Dialog::select_device(const audio::DeviceRecord& device) {
    const auto& devices = m_widget->backend().output_devices;
    // Whole-record equality here: a record whose number is out of date matches no entry and leaves
    // the selection unchanged.
    const auto it = std::find(devices.begin(), devices.end(), device);
    if (it != devices.end())
        m_combo->setCurrentIndex(static_cast<int>(it - devices.begin()));
}

void Generator_Settings_Dialog::saveState(SettingsStore& settings) const {
    settings.setValue("deviceName", m_combo->currentText());
}

void Generator_Settings_Dialog::restoreState(const SettingsStore& settings) {
    const QString name = settings.value<QString>("deviceName", QString());
    const int index = m_combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An empty stored name or one with no match changes nothing; a match emits currentIndexChanged
    // and so asks the widget for that device.
    if (index >= 0 && !name.isEmpty())
        m_combo->setCurrentIndex(index);
}

}  // namespace veltrane::generators
