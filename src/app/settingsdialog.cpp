/*
 * Builds the audio and display settings dialog by code and keeps it in step with the audio
 * backend. The constructor builds the form, exits the process when no input device is usable,
 * fills the device and channel lists, and only then connects the controls. Device and channel
 * slots call the backend at once and show the choice the backend reports back, with a scoped guard
 * lowering the toolbar's recording flag meanwhile. restoreState applies stored values that still
 * fit the devices and ranges. saveState writes the current choices, but keeps the stored device
 * and channel values while m_run says this run's choice came from elsewhere. Display choices are
 * passed to the Appearance singleton as they change.
 */
#include "app/settingsdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QErrorMessage>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/exceptionhandler.h"
#include "app/mainwindowviewmodel.h"
#include "app/snapshot.h"
#include "audio/audiobackend.h"
#include "core/appearance.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "playback/player.h"
#include "views/slm/calibrationdialog.h"

namespace veltrane::app {

namespace {
// Must equal the automatic ids QButtonGroup gives the two radio buttons, which depend on the order
// they are added in build_form.
constexpr int kSingleId = -2;
constexpr int kDuoId = -3;
// Upper bound of the history spin box, ten minutes.
constexpr int kMaxHistorySeconds = 600;
// The frame-rate choices; 0 is automatic.
constexpr int kFrameRates[] = {0, 60, 30, 25, 20, 15};

// The toolbar's recording flag reads false while the input changes and
// returns to what it was, so it never claims a capture that is paused.
class RecordingFlagDuringChange {
public:
    // Reads the flag before clearing it; with a null toolbar nothing is set and m_was is false.
    explicit RecordingFlagDuringChange(MainToolbarViewModel* toolbar)
        : m_toolbar(toolbar), m_was(toolbar && toolbar->recording()) {
        if (m_toolbar)
            m_toolbar->setRecording(false);
    }
    ~RecordingFlagDuringChange() {
        if (m_toolbar)
            m_toolbar->setRecording(m_was);
    }
    // Not copyable, so the flag is restored once per guard.
    RecordingFlagDuringChange(const RecordingFlagDuringChange&) = delete;
    RecordingFlagDuringChange& operator=(const RecordingFlagDuringChange&) = delete;

private:
    MainToolbarViewModel* m_toolbar;
    bool m_was;
};
}  // namespace

// Without a backend argument the process-wide instance is used; the reference is bound for the
// dialog's whole life.
Settings_Dialog::Settings_Dialog(QWidget* parent, MainToolbarViewModel* toolbar, audio::AudioBackend* backend)
    : QDialog(parent),
      m_logger(logging::get("settings")),
      m_toolbar(toolbar),
      m_backend(backend ? *backend : audio::AudioBackend::instance()) {
    build_form();
    // An empty list or no open device goes to no_input_device, which ends in exit_process(1).
    if (m_backend.get_readable_devices_list().isEmpty() || !m_backend.device)
        no_input_device();

    // Filled before the connections are made, so filling cannot call the change slots.
    fill_devices();
    fill_channels();

    // Device changes listen to currentIndexChanged, so restoreState's setCurrentIndex also
    // switches the backend; indices that are only being shown are set with signals blocked.
    connect(comboBox_inputDevice, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &Settings_Dialog::input_device_changed);
    // Channels listen to activated, which only user picks emit, so setCurrentIndex in the slots
    // and in fill_channels does not loop back.
    connect(comboBox_firstChannel, qOverload<int>(&QComboBox::activated), this,
            &Settings_Dialog::first_channel_changed);
    connect(comboBox_secondChannel, qOverload<int>(&QComboBox::activated), this,
            &Settings_Dialog::second_channel_changed);
    connect(radioButton_single, &QRadioButton::toggled, this, &Settings_Dialog::single_input_toggled);
    connect(radioButton_duo, &QRadioButton::toggled, this, &Settings_Dialog::duo_input_toggled);
    connect(checkbox_showPlayback, &QCheckBox::stateChanged, this,
            &Settings_Dialog::show_playback_state_changed);
    connect(spinBox_historyLength, &QSpinBox::editingFinished, this, &Settings_Dialog::history_length_edited);
    // Sends the fps from the item data, not the combo's index.
    connect(m_comboBox_frameRate, qOverload<int>(&QComboBox::activated), this,
            [this] { emit frame_rate_changed(frame_rate()); });
    connect(m_comboBox_appearance, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { Appearance::instance().setChoice(appearance()); });
    connect(m_checkbox_lightImages, &QCheckBox::toggled, this,
            [](bool light) { Appearance::instance().setLightImages(light); });
}

// The item data holds the fps, 0 for Automatic.
int Settings_Dialog::frame_rate() const {
    return m_comboBox_frameRate->currentData().toInt();
}

Appearance::Choice Settings_Dialog::appearance() const {
    return Appearance::choiceFromKey(m_comboBox_appearance->currentData().toString());
}

Settings_Dialog::~Settings_Dialog() = default;

void Settings_Dialog::build_form() {
    setObjectName("Settings_Dialog");
    resize(459, 369);
    setWindowIcon(QIcon(":/images-src/tools.svg"));
    setWindowTitle("Settings");

    auto* layout = new QVBoxLayout(this);

    auto* inputGroup = new QGroupBox("Input", this);
    inputGroup->setObjectName("inputGroup");
    auto* inputLayout = new QVBoxLayout(inputGroup);
    auto* deviceLabel = new QLabel("Select the input device :", inputGroup);
    deviceLabel->setObjectName("label_inputType_2");
    inputLayout->addWidget(deviceLabel);
    comboBox_inputDevice = new QComboBox(inputGroup);
    comboBox_inputDevice->setObjectName("comboBox_inputDevice");
    // Device names can be long: the dialog's width decides, not the longest name.
    comboBox_inputDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With this size policy, 24 characters is the combo's minimum width.
    comboBox_inputDevice->setMinimumContentsLength(24);
    inputLayout->addWidget(comboBox_inputDevice);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addStretch();
    auto* typeLabel = new QLabel("Select the type of input :", inputGroup);
    typeLabel->setObjectName("label_inputType");
    left->addWidget(typeLabel);
    radioButton_single = new QRadioButton("Single channel", inputGroup);
    radioButton_single->setObjectName("radioButton_single");
    // Single channel is the default, so the second channel box starts disabled to match.
    radioButton_single->setChecked(true);
    left->addWidget(radioButton_single);
    radioButton_duo = new QRadioButton("Two channels", inputGroup);
    radioButton_duo->setObjectName("radioButton_duo");
    left->addWidget(radioButton_duo);
    left->addStretch();
    inputTypeButtonGroup = new QButtonGroup(this);
    inputTypeButtonGroup->setObjectName("inputTypeButtonGroup");
    // Automatic ids: -2 for single, -3 for two channels (the stored values).
    inputTypeButtonGroup->addButton(radioButton_single);
    inputTypeButtonGroup->addButton(radioButton_duo);
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    groupBox_first = new QGroupBox("First channel", inputGroup);
    groupBox_first->setObjectName("groupBox_first");
    comboBox_firstChannel = new QComboBox(groupBox_first);
    comboBox_firstChannel->setObjectName("comboBox_firstChannel");
    (new QVBoxLayout(groupBox_first))->addWidget(comboBox_firstChannel);
    right->addWidget(groupBox_first);
    groupBox_second = new QGroupBox("Second channel", inputGroup);
    groupBox_second->setObjectName("groupBox_second");
    groupBox_second->setEnabled(false);
    comboBox_secondChannel = new QComboBox(groupBox_second);
    comboBox_secondChannel->setObjectName("comboBox_secondChannel");
    (new QVBoxLayout(groupBox_second))->addWidget(comboBox_secondChannel);
    right->addWidget(groupBox_second);
    columns->addLayout(right);
    inputLayout->addLayout(columns);
    // Levels in dB SPL: the calibration of the device's channels.
    auto* calibrateRow = new QHBoxLayout;
    auto* calibrateButton = new QPushButton("Calibrate…", inputGroup);
    calibrateButton->setObjectName("pushButton_calibrate");
    calibrateRow->addWidget(calibrateButton);
    calibrateRow->addStretch();
    inputLayout->addLayout(calibrateRow);
    // The calibration dialog gets this dialog as parent.
    connect(calibrateButton, &QPushButton::clicked, this,
            [this] { views::CalibrationDialog::show_dialog(this); });
    layout->addWidget(inputGroup);

    auto* playbackGroup = new QGroupBox("Playback", this);
    playbackGroup->setObjectName("playbackGroup");
    auto* form = new QFormLayout(playbackGroup);
    auto* showLabel = new QLabel("Show Playback Controls", playbackGroup);
    showLabel->setObjectName("label_showPlayback");
    checkbox_showPlayback = new QCheckBox(playbackGroup);
    checkbox_showPlayback->setObjectName("checkbox_showPlayback");
    form->addRow(showLabel, checkbox_showPlayback);
    auto* historyLabel = new QLabel("History Length", playbackGroup);
    historyLabel->setObjectName("label_historyLength");
    spinBox_historyLength = new QSpinBox(playbackGroup);
    spinBox_historyLength->setObjectName("spinBox_historyLength");
    // restoreState falls back to the default for a stored length outside 1 to 600.
    spinBox_historyLength->setRange(1, kMaxHistorySeconds);
    spinBox_historyLength->setSuffix(" s");
    spinBox_historyLength->setValue(playback::DEFAULT_HISTORY_LENGTH_S);
    form->addRow(historyLabel, spinBox_historyLength);
    layout->addWidget(playbackGroup);

    auto* displayGroup = new QGroupBox("Display", this);
    displayGroup->setObjectName("displayGroup");
    auto* displayForm = new QFormLayout(displayGroup);
    auto* frameRateLabel = new QLabel("Frame rate", displayGroup);
    frameRateLabel->setObjectName("label_frameRate");
    m_comboBox_frameRate = new QComboBox(displayGroup);
    m_comboBox_frameRate->setObjectName("comboBox_frameRate");
    // Each item's data is its fps, so findData in restoreState and frame_rate() work on the
    // number, not the label.
    for (int fps : kFrameRates)
        m_comboBox_frameRate->addItem(
            fps == 0 ? QStringLiteral("Automatic") : QStringLiteral("%1 fps").arg(fps), fps);
    m_comboBox_frameRate->setToolTip(
        "The most frames a second the window draws. Automatic follows the screen with a graphics card and "
        "draws "
        "25 frames a second when the computer's processor renders the window, which keeps its load low.");
    displayForm->addRow(frameRateLabel, m_comboBox_frameRate);
    auto* appearanceLabel = new QLabel("Appearance", displayGroup);
    appearanceLabel->setObjectName("label_appearance");
    m_comboBox_appearance = new QComboBox(displayGroup);
    m_comboBox_appearance->setObjectName("comboBox_appearance");
    for (auto [name, choice] : {std::pair{"System", Appearance::Choice::System},
                                {"Dark", Appearance::Choice::Dark},
                                {"Light", Appearance::Choice::Light}})
        m_comboBox_appearance->addItem(name, Appearance::key(choice));
    m_comboBox_appearance->setToolTip(
        "System follows the desktop's light or dark preference, and is dark when the desktop states none.");
    displayForm->addRow(appearanceLabel, m_comboBox_appearance);
    m_checkbox_lightImages = new QCheckBox("Light images for printing", displayGroup);
    m_checkbox_lightImages->setObjectName("checkbox_lightImages");
    m_checkbox_lightImages->setToolTip(
        "Exported pictures and snapshots are drawn in the light colours, whatever the screen shows.");
    displayForm->addRow(m_checkbox_lightImages);
    layout->addWidget(displayGroup);

    auto* snapshotGroup = new QGroupBox("Snapshots", this);
    snapshotGroup->setObjectName("snapshotGroup");
    auto* snapshotForm = new QFormLayout(snapshotGroup);
    auto* folderLabel = new QLabel("Snapshot folder", snapshotGroup);
    folderLabel->setObjectName("label_snapshotFolder");
    auto* folderRow = new QHBoxLayout;
    // Read-only: long paths scroll and can be copied; only Choose… sets it.
    m_lineEdit_snapshotFolder = new QLineEdit(snapshotGroup);
    m_lineEdit_snapshotFolder->setObjectName("lineEdit_snapshotFolder");
    m_lineEdit_snapshotFolder->setReadOnly(true);
    folderRow->addWidget(m_lineEdit_snapshotFolder, 1);
    auto* chooseButton = new QPushButton(QStringLiteral("Choose…"), snapshotGroup);
    chooseButton->setObjectName("pushButton_chooseSnapshotFolder");
    // Return in a field of the dialog must not open the folder dialog.
    chooseButton->setAutoDefault(false);
    connect(chooseButton, &QPushButton::clicked, this, &Settings_Dialog::choose_snapshot_folder);
    folderRow->addWidget(chooseButton);
    snapshotForm->addRow(folderLabel, folderRow);
    m_label_snapshotOverride = new QLabel(snapshotGroup);
    m_label_snapshotOverride->setObjectName("label_snapshotOverride");
    m_label_snapshotOverride->setWordWrap(true);
    m_label_snapshotOverride->setVisible(false);
    snapshotForm->addRow(m_label_snapshotOverride);
    // Shows the stored folder once at build time; choose_snapshot_folder updates it afterwards.
    set_snapshot_folder(stored_snapshot_folder());
    layout->addWidget(snapshotGroup);
    layout->addStretch();

    // One message box reused for every refused device change.
    m_deviceError = new QErrorMessage(this);
    m_deviceError->setObjectName("input_device_error");
    m_deviceError->setWindowTitle("Input device error");
}

void Settings_Dialog::no_input_device() {
    // Tells no devices at all apart from devices that all failed to open, in the log and in the
    // message.
    const bool none = m_backend.get_readable_devices_list().isEmpty();
    if (none)
        m_logger->error("No audio input device found, exiting");
    else
        m_logger->error("None of the {} input devices could be opened, exiting",
                        m_backend.input_devices.size());
    QMessageBox box(
        QMessageBox::Critical, "No audio input device found",
        QString(none ? "No audio input device has been found." : "No audio input device could be opened.") +
            "\n\nVeltrane needs at least one input device. Please check your audio "
            "configuration.\n\nVeltrane will now exit.\n",
        QMessageBox::Ok, this);
    box.setObjectName("no_input_device");
    // Modal: exit_process runs only after the user closes the box.
    box.exec();
    exit_process(1);
}

void Settings_Dialog::fill_devices() {
    // Blocks currentIndexChanged so refilling does not switch the backend device.
    const QSignalBlocker blocker(comboBox_inputDevice);
    comboBox_inputDevice->clear();
    comboBox_inputDevice->addItems(m_backend.get_readable_devices_list());
    // m_deviceName changes only when the backend's index is valid, so a device that is away keeps
    // its last name for saveState.
    comboBox_inputDevice->setCurrentIndex(m_backend.get_readable_current_device());
    if (comboBox_inputDevice->currentIndex() >= 0)
        m_deviceName = comboBox_inputDevice->currentText();
}

void Settings_Dialog::fill_channels() {
    // Both combos list the same channels of the current device; the selections come from the
    // backend.
    const QStringList labels = m_backend.get_readable_current_channels();
    for (QComboBox* combo : {comboBox_firstChannel, comboBox_secondChannel}) {
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItems(labels);
    }
    // Left unblocked: the channel combos only react to activated, which setCurrentIndex does not
    // emit.
    comboBox_firstChannel->setCurrentIndex(m_backend.get_current_first_channel());
    comboBox_secondChannel->setCurrentIndex(m_backend.get_current_second_channel());
}

void Settings_Dialog::refresh_devices() {
    m_backend.refresh_devices();
    fill_devices();
    fill_channels();
}

void Settings_Dialog::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, such as restoring a minimised window; only
    // shows the application asks for rescan the devices.
    if (!event->spontaneous())
        refresh_devices();
    QDialog::showEvent(event);
}

void Settings_Dialog::input_device_changed(int index) {
    // -1 comes from a cleared or empty combo.
    if (index < 0)
        return;
    // Chosen here: this is what is kept.
    m_run.device = false;
    const RecordingFlagDuringChange flag(m_toolbar);
    // An index past input_devices gives an empty name and problem, so the generic message is
    // shown.
    const bool listed = index < static_cast<int>(m_backend.input_devices.size());
    const QString name = listed ? m_backend.input_devices[static_cast<std::size_t>(index)].name : QString();
    // Worked out before the switch, so the reason describes the device the user picked.
    const QString problem =
        listed ? audio::AudioBackend::rate_problem(m_backend.input_devices[static_cast<std::size_t>(index)])
               : QString();
    // The result pairs success with the index now in use; it is shown with signals blocked, so a
    // correction does not re-enter this slot.
    const auto [ok, current] = m_backend.select_input_device(index);
    {
        const QSignalBlocker blocker(comboBox_inputDevice);
        comboBox_inputDevice->setCurrentIndex(current);
    }
    if (!ok) {
        // A reason the user can act on is said as such; a driver's error
        // code is in the log.
        m_deviceError->showMessage(
            problem.isEmpty()
                ? QStringLiteral("Impossible to use the selected input device, reverting to the previous one")
                : QStringLiteral("Cannot use %1: %2. The previous input stays in use.").arg(name, problem));
    }
    // Channels follow the device actually in use, also after a refused switch.
    fill_channels();
}

void Settings_Dialog::first_channel_changed(int index) {
    const RecordingFlagDuringChange flag(m_toolbar);
    // Shows the channel the backend reports in use, which differs from index when the pick was
    // refused.
    comboBox_firstChannel->setCurrentIndex(m_backend.select_first_channel(index).second);
}

void Settings_Dialog::second_channel_changed(int index) {
    const RecordingFlagDuringChange flag(m_toolbar);
    comboBox_secondChannel->setCurrentIndex(m_backend.select_second_channel(index).second);
}

void Settings_Dialog::single_input_toggled(bool checked) {
    if (!checked)
        return;
    // A toggle caused by restoreState leaves m_run.channels alone; a toggle by the user clears it.
    if (!m_restoring)
        m_run.channels = 0;
    groupBox_second->setEnabled(false);
    m_backend.set_single_input();
    m_logger->info("Switching to single input");
}

void Settings_Dialog::duo_input_toggled(bool checked) {
    if (!checked)
        return;
    if (!m_restoring)
        m_run.channels = 0;
    groupBox_second->setEnabled(true);
    m_backend.set_duo_input();
    m_logger->info("Switching to difference between two inputs");
}

void Settings_Dialog::show_playback_state_changed(int state) {
    // A partially checked state also counts as shown.
    emit show_playback_changed(state != Qt::Unchecked);
}

void Settings_Dialog::history_length_edited() {
    emit history_length_changed(spinBox_historyLength->value());
}

// Returns the shown text, which uses native separators.
QString Settings_Dialog::snapshot_folder() const {
    return m_lineEdit_snapshotFolder->text();
}

void Settings_Dialog::set_snapshot_folder(const QString& folder) {
    // The tooltip carries the full path; cursor 0 keeps the start of a long path visible.
    m_lineEdit_snapshotFolder->setText(QDir::toNativeSeparators(folder));
    m_lineEdit_snapshotFolder->setToolTip(m_lineEdit_snapshotFolder->text());
    m_lineEdit_snapshotFolder->setCursorPosition(0);
}

void Settings_Dialog::set_snapshot_folder_override(const QString& folder) {
    m_label_snapshotOverride->setText(
        QStringLiteral("This run writes its snapshots to %1, as given on the command line.")
            .arg(QDir::toNativeSeparators(folder)));
    // The label is hidden when no override folder was given.
    m_label_snapshotOverride->setVisible(!folder.isEmpty());
}

void Settings_Dialog::choose_snapshot_folder() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Snapshot folder"), snapshot_folder());
    // An empty result means the user cancelled.
    if (folder.isEmpty())
        return;
    const QString chosen = QDir::cleanPath(folder);
    // A failed store is only logged; the field still shows the new folder for this run.
    if (!store_snapshot_folder(chosen))
        m_logger->error("Cannot save the snapshot folder: the settings file cannot be written");
    m_logger->info("Snapshot folder: {}", chosen.toStdString());
    set_snapshot_folder(chosen);
}

void Settings_Dialog::saveState(SettingsStore& settings) const {
    // Writes a stored value back only if one was read, so a key that was missing stays missing.
    const auto keep = [&](const char* key, const QVariant& stored) {
        if (stored.isValid())
            settings.setValue(key, stored);
    };
    // While m_run.device is set, the device and channel values go back as they were read, not as
    // this run chose them.
    if (m_run.device) {
        keep("deviceName", m_storedDevice);
        keep("firstChannel", m_storedFirst);
        keep("secondChannel", m_storedSecond);
    } else {
        // A device that is away (the input lost) keeps its name in the store.
        settings.setValue("deviceName", comboBox_inputDevice->currentIndex() >= 0
                                            ? comboBox_inputDevice->currentText()
                                            : m_deviceName);
        // Saved as combo indices, -1 when the list is empty.
        settings.setValue("firstChannel", comboBox_firstChannel->currentIndex());
        settings.setValue("secondChannel", comboBox_secondChannel->currentIndex());
    }
    if (m_run.channels != 0)
        keep("duoInput", m_storedDuo);
    else
        settings.setValue("duoInput", inputTypeButtonGroup->checkedId());
    // Saved as the Qt::CheckState number, so 0 or 2.
    settings.setValue("showPlayback", static_cast<int>(checkbox_showPlayback->checkState()));
    settings.setValue("historyLength", spinBox_historyLength->value());
    settings.setValue("frameRate", frame_rate());
    settings.setValue("appearance", Appearance::key(appearance()));
    settings.setValue("lightImages", m_checkbox_lightImages->isChecked());
}

void Settings_Dialog::restoreState(const SettingsStore& settings) {
    // m_restoring stays true until this function returns, even when it throws, so radio toggles
    // made here keep m_run.channels.
    const QScopedValueRollback<bool> restoring(m_restoring, true);
    m_storedDevice = settings.value("deviceName");
    m_storedFirst = settings.value("firstChannel");
    m_storedSecond = settings.value("secondChannel");
    m_storedDuo = settings.value("duoInput");
    // With m_run.device set, no stored name is looked up, so the device from elsewhere stays.
    const QString deviceName = m_run.device ? QString() : settings.value<QString>("deviceName", QString());
    // Exact, case-sensitive match; a name no longer listed gives -1 and leaves the current device.
    const int device = deviceName.isEmpty() ? -1
                                            : comboBox_inputDevice->findText(
                                                  deviceName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (m_run.device) {
        fill_devices();
        fill_channels();
    }
    if (device >= 0) {
        // Emits currentIndexChanged, so input_device_changed switches the backend before the
        // channel count is read.
        comboBox_inputDevice->setCurrentIndex(device);
        // Only channels the device has: the capture never reads past a frame.
        const int channels = m_backend.get_current_device_nchannels();
        auto restore_channel = [&](const char* key, QComboBox* combo, auto select) {
            const int channel = settings.value<int>(key, -1);
            // Example: a stored 3 on a two-channel device is skipped; a missing key reads -1 and
            // is skipped too.
            if (channel < 0 || channel >= channels)
                return;
            combo->setCurrentIndex(channel);
            // setCurrentIndex does not emit activated, so the channel slot is called directly to
            // reach the backend.
            select(channel);
        };
        restore_channel("firstChannel", comboBox_firstChannel,
                        [&](int channel) { first_channel_changed(channel); });
        restore_channel("secondChannel", comboBox_secondChannel,
                        [&](int channel) { second_channel_changed(channel); });
        const int duo = settings.value<int>("duoInput", 0);
        // Only the two known ids are applied, and only when this run did not fix the channel mode.
        if (m_run.channels == 0 && (duo == kSingleId || duo == kDuoId))
            inputTypeButtonGroup->button(duo)->setChecked(true);
    } else if (m_run.device && m_run.channels == 0) {
        // This run's device with the stored channel mode.
        const int duo = settings.value<int>("duoInput", 0);
        if (duo == kSingleId || duo == kDuoId)
            inputTypeButtonGroup->button(duo)->setChecked(true);
    }
    if (m_run.channels != 0)
        inputTypeButtonGroup->button(m_run.channels == 2 ? kDuoId : kSingleId)->setChecked(true);

    const int show = settings.value<int>("showPlayback", Qt::Unchecked);
    // Only an exact Qt::Checked shows the controls; any other stored number hides them.
    checkbox_showPlayback->setCheckState(show == Qt::Checked ? Qt::Checked : Qt::Unchecked);

    int history = settings.value<int>("historyLength", playback::DEFAULT_HISTORY_LENGTH_S);
    if (history < spinBox_historyLength->minimum() || history > spinBox_historyLength->maximum())
        history = playback::DEFAULT_HISTORY_LENGTH_S;
    spinBox_historyLength->setValue(history);
    // Emitted even when the value did not change, so listeners always get the restored length.
    emit history_length_changed(spinBox_historyLength->value());

    // A rate not offered keeps Automatic.
    const int rate = m_comboBox_frameRate->findData(settings.value<int>("frameRate", 0));
    // findData gives -1 for an unknown rate, which clamps to index 0, the first item.
    m_comboBox_frameRate->setCurrentIndex(std::max(rate, 0));
    emit frame_rate_changed(frame_rate());

    // A word not known reads as System.
    const QString appearance =
        Appearance::key(Appearance::choiceFromKey(settings.value<QString>("appearance", QString())));
    m_comboBox_appearance->setCurrentIndex(std::max(m_comboBox_appearance->findData(appearance), 0));
    m_checkbox_lightImages->setChecked(settings.value<bool>("lightImages", false));
    // Applied directly because the combo and checkbox signals fire only on a change, and the
    // restored values may match what was already shown.
    Appearance::instance().setChoice(this->appearance());
    Appearance::instance().setLightImages(m_checkbox_lightImages->isChecked());
}

}  // namespace veltrane::app
