#pragma once

#include <memory>

#include <spdlog/logger.h>
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QErrorMessage;
class QGroupBox;
class QRadioButton;
class QSpinBox;

namespace veltrane {
class SettingsStore;
}

namespace veltrane::audio {
class AudioBackend;
}

namespace veltrane::app {

class MainToolbarViewModel;

// The audio settings: input device, one or two channels and which, whether
// the playback controls are shown, and the history length of the player.
// Talks to the backend directly; saved in the group "AudioBackend".
// Constructed with no input device at all, it tells the user and ends the
// process with status 1.
// Thread contract: GUI thread only.
class Settings_Dialog : public QDialog {
    Q_OBJECT
public:
    Settings_Dialog(QWidget* parent, MainToolbarViewModel* toolbar, audio::AudioBackend* backend = nullptr);
    ~Settings_Dialog() override;

    void saveState(SettingsStore& settings) const;
    // Stored values that do not fit (a device that is gone, a channel the
    // device does not have, an unknown input type, a length outside the
    // spin box's range) leave the current choice.
    void restoreState(const SettingsStore& settings);
    // The chosen frame rate, 0 for automatic.
    int frame_rate() const;

    // Shows the device lists afresh; the backend enumerates the devices
    // again when it can (see AudioBackend::refresh_devices).
    void refresh_devices();

signals:
    void show_playback_changed(bool show);
    void history_length_changed(int seconds);
    // Frames a second at most; 0 for automatic.
    void frame_rate_changed(int fps);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void input_device_changed(int index);
    void first_channel_changed(int index);
    void second_channel_changed(int index);
    void single_input_toggled(bool checked);
    void duo_input_toggled(bool checked);
    void show_playback_state_changed(int state);
    void history_length_edited();

private:
    void build_form();
    void no_input_device();
    void fill_devices();
    void fill_channels();

    std::shared_ptr<spdlog::logger> m_logger;
    MainToolbarViewModel* m_toolbar;
    audio::AudioBackend& m_backend;
    QComboBox* comboBox_inputDevice = nullptr;
    QRadioButton* radioButton_single = nullptr;
    QRadioButton* radioButton_duo = nullptr;
    QButtonGroup* inputTypeButtonGroup = nullptr;
    QGroupBox* groupBox_first = nullptr;
    QComboBox* comboBox_firstChannel = nullptr;
    QGroupBox* groupBox_second = nullptr;
    QComboBox* comboBox_secondChannel = nullptr;
    QCheckBox* checkbox_showPlayback = nullptr;
    QSpinBox* spinBox_historyLength = nullptr;
    QComboBox* comboBox_frameRate = nullptr;
    QErrorMessage* m_deviceError = nullptr;
    // The display string of the device in use, also while it is away.
    QString m_deviceName;
};

}  // namespace veltrane::app
