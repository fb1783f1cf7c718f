#pragma once

#include <memory>

#include <spdlog/logger.h>
#include <QDialog>
#include <QVariant>

#include "core/appearance.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QErrorMessage;
class QGroupBox;
class QLabel;
class QLineEdit;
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

// What the command line chose for this run only. The stored choices are
// saved back as they were, unless changed in the dialog during the run.
struct RunInput {
    // The backend's current device was chosen for this run.
    bool device = false;
    // 1 or 2 channels; 0 keeps the stored mode.
    int channels = 0;
};

// The audio settings: input device, one or two channels and which, whether
// the playback controls are shown, and the history length of the player;
// the frame rate and the look; and the snapshot folder. Talks to the backend directly; saved in the group
// "AudioBackend", but for the snapshot folder, which is kept as soon as it
// is chosen (see store_snapshot_folder).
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
    // Before restoreState: what it leaves as the command line chose.
    void set_run_input(const RunInput& run) { m_run = run; }
    // The chosen frame rate, 0 for automatic.
    int frame_rate() const;
    // The chosen palette; stored as "appearance" with the word of
    // Appearance::key, and "lightImages" for exported pictures. Both apply
    // at once.
    Appearance::Choice appearance() const;

    // Shows the device lists afresh; the backend enumerates the devices
    // again when it can (see AudioBackend::refresh_devices).
    void refresh_devices();

    // The folder shown in the "Snapshot folder" row.
    QString snapshot_folder() const;
    // A folder given for this run only (on the command line): said under the
    // row, which still sets the folder kept for later runs. Empty for none.
    void set_snapshot_folder_override(const QString& folder);

public slots:
    // Asks for a folder; keeps and shows it unless the user cancels.
    void choose_snapshot_folder();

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
    void set_snapshot_folder(const QString& folder);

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
    QComboBox* m_comboBox_frameRate = nullptr;
    QComboBox* m_comboBox_appearance = nullptr;
    QCheckBox* m_checkbox_lightImages = nullptr;
    QLineEdit* m_lineEdit_snapshotFolder = nullptr;
    QLabel* m_label_snapshotOverride = nullptr;
    QErrorMessage* m_deviceError = nullptr;
    // The display string of the device in use, also while it is away.
    QString m_deviceName;
    RunInput m_run;
    // The stored values a run's choice stands in for; saved back unchanged.
    QVariant m_storedDevice, m_storedFirst, m_storedSecond, m_storedDuo;
    bool m_restoring = false;
};

}  // namespace veltrane::app
