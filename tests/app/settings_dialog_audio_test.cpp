// The audio settings dialog on the real devices of the loopback sound server,
// with its settings in a real settings file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QErrorMessage>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "app/mainwindowviewmodel.h"
#include "app/settingsdialog.h"
#include "app/snapshot.h"
#include "audio/audiobackend.h"
#include "core/appearance.h"
#include "core/settingsstore.h"
#include "testutil.h"

using veltrane::QSettingsStore;
using veltrane::app::MainToolbarViewModel;
using veltrane::app::Settings_Dialog;
using veltrane::audio::AudioBackend;
using veltrane::audio::DeviceRecord;

namespace {

// Builds a Settings_Dialog over a real AudioBackend and a toolbar model. Members initialise in
// declaration order, so backend and toolbar exist before the dialog takes their addresses. The
// spies attach only after the dialog is built, so they record nothing from its constructor, only
// from restore onward.
class SettingsDialog : public veltrane::test::SettingsFixture {
protected:
    // Restores the dialog from the file holding `values` in group AudioBackend.
    void restore(const QVariantMap& values) {
        // The values are synced to disk and then read through a second QSettings object, so
        // restoreState sees them as they come back from the settings file.
        QSettings settings("Veltrane", "Veltrane");
        settings.beginGroup("AudioBackend");
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        QSettings reread("Veltrane", "Veltrane");
        reread.beginGroup("AudioBackend");
        dialog.restoreState(QSettingsStore(reread));
    }
    template <class T>
    T* child(const char* name) {
        return dialog.findChild<T*>(name);
    }
    // The readable name of the open device, which is the form these tests store under deviceName.
    QString current_device() const {
        return backend.get_readable_devices_list().at(backend.get_readable_current_device());
    }

    veltrane::test::LogCapture log;
    AudioBackend backend;
    MainToolbarViewModel toolbar;
    Settings_Dialog dialog{nullptr, &toolbar, &backend};
    QSignalSpy history{&dialog, &Settings_Dialog::history_length_changed};
    QSignalSpy showPlayback{&dialog, &Settings_Dialog::show_playback_changed};
};

}  // namespace

TEST_F(SettingsDialog, AnEmptyStoreKeepsTheDefaults) {
    ASSERT_GE(backend.get_current_device_nchannels(), 2);
    // With an empty group nothing is reopened and channels 0 and 1 stay. history_length_changed
    // still fires once, carrying the default 30, while show_playback_changed stays silent.
    restore({});
    EXPECT_EQ(log.count("Trying to open input device #0"), 0);
    EXPECT_FALSE(backend.duo_input);
    EXPECT_EQ(backend.get_current_first_channel(), 0);
    EXPECT_EQ(backend.get_current_second_channel(), 1);
    EXPECT_EQ(showPlayback.count(), 0);
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ(history.at(0).at(0).toInt(), 30);
    EXPECT_FALSE(child<QGroupBox>("groupBox_second")->isEnabled());
}

TEST_F(SettingsDialog, RestoresWhatFitsAndKeepsTheDefaultForTheRest) {
    struct Case {
        const char* name;
        QVariantMap stored;
        bool duo;
        int first, second;
        int showSignals;  // show_playback_changed(true) emitted
        int history;
    };
    const QString device = current_device();
    // duoInput -3 selects two-channel input, while -2 and the unknown 7 leave single input.
    // Channels the device lacks (40, -1) and text where numbers belong leave 0 and 1. A history of
    // 601 is rejected and 30 stays, while 120 and 5 are taken. For a device that is gone, only
    // showPlayback and historyLength apply.
    const Case cases[] = {
        {"the current device: its channels and two-channel input",
         {{"deviceName", device}, {"firstChannel", 3}, {"secondChannel", 5}, {"duoInput", -3}},
         true,
         3,
         5,
         0,
         30},
        {"playback shown, a longer history",
         {{"deviceName", device}, {"showPlayback", 2}, {"historyLength", 120}, {"duoInput", -2}},
         false,
         0,
         1,
         1,
         120},
        {"channels the device does not have, unknown input type",
         {{"deviceName", device}, {"firstChannel", 40}, {"secondChannel", -1}, {"duoInput", 7}},
         false,
         0,
         1,
         0,
         30},
        {"values of the wrong type",
         {{"deviceName", device},
          {"firstChannel", "two"},
          {"showPlayback", "yes"},
          {"historyLength", "long"}},
         false,
         0,
         1,
         0,
         30},
        {"history out of range", {{"historyLength", 601}}, false, 0, 1, 0, 30},
        {"a device that is gone: playback keys only",
         {{"deviceName", "gone (2 channels) (ALSA) "},
          {"firstChannel", 1},
          {"duoInput", -3},
          {"showPlayback", 2},
          {"historyLength", 5}},
         false,
         0,
         1,
         1,
         5},
    };
    // Each case resets the stored group, the backend channels and input type, the radio and check
    // boxes, the log and the spies. This keeps one case's outcome from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings("Veltrane", "Veltrane").remove("AudioBackend");
        log.clear();
        backend.set_single_input();
        backend.select_first_channel(0);
        backend.select_second_channel(1);
        // Id -2 is the single-input button, the same value a single-input save writes under
        // duoInput.
        dialog.findChild<QButtonGroup*>("inputTypeButtonGroup")->button(-2)->setChecked(true);
        child<QCheckBox>("checkbox_showPlayback")->setChecked(false);
        dialog.refresh_devices();
        showPlayback.clear();
        history.clear();

        restore(c.stored);
        // Every stored device here is the one already open, so restoring never opens device #0
        // again.
        EXPECT_EQ(log.count("Trying to open input device #0"), 0);
        EXPECT_EQ(backend.duo_input, c.duo);
        EXPECT_EQ(child<QGroupBox>("groupBox_second")->isEnabled(), c.duo);
        // The switch to two inputs is logged once, and only when the case turns it on.
        EXPECT_EQ(log.count("Switching to difference between two inputs"), c.duo ? 1 : 0);
        EXPECT_EQ(backend.get_current_first_channel(), c.first);
        EXPECT_EQ(backend.get_current_second_channel(), c.second);
        EXPECT_EQ(child<QComboBox>("comboBox_firstChannel")->currentIndex(), c.first);
        EXPECT_EQ(showPlayback.count(), c.showSignals);
        // The history signal fires exactly once per restore, even when the stored value is
        // rejected and the default is sent.
        ASSERT_EQ(history.count(), 1);
        EXPECT_EQ(history.at(0).at(0).toInt(), c.history);
    }
}

// Restoring another device opens it (one log line for #1) and applies its channel. saveState then
// writes every key: those never restored go out at their defaults, such as duoInput -2 for single
// input and historyLength 30.
TEST_F(SettingsDialog, AStoredOtherDeviceIsOpenedAndSavedBack) {
    ASSERT_GE(backend.input_devices.size(), 2u);
    const QString other = backend.get_readable_devices_list().at(1);
    restore({{"deviceName", other}, {"firstChannel", 2}});
    EXPECT_EQ(log.count("Trying to open input device #1"), 1);
    EXPECT_EQ(backend.get_readable_current_device(), 1);
    EXPECT_EQ(backend.get_current_first_channel(), 2);

    QSettings settings("Veltrane", "Veltrane");
    settings.beginGroup("AudioBackend");
    QSettingsStore store(settings);
    dialog.saveState(store);
    EXPECT_EQ(settings.value("deviceName").toString(), other);
    EXPECT_EQ(settings.value("firstChannel").toInt(), 2);
    EXPECT_EQ(settings.value("secondChannel").toInt(), 1);
    EXPECT_EQ(settings.value("duoInput").toInt(), -2);
    EXPECT_EQ(settings.value("showPlayback").toInt(), 0);
    EXPECT_EQ(settings.value("historyLength").toInt(), 30);
}

TEST_F(SettingsDialog, AFailingDeviceIsReportedOnceAndTheSelectorReturns) {
    // A copy of the first device with index 4242, which the test expects to fail to open.
    DeviceRecord broken = backend.input_devices.front();
    broken.index = 4242;
    broken.name = "broken";
    backend.input_devices.push_back(broken);
    dialog.refresh_devices();  // the backend has a stream open: the lists stay, with the broken one
    auto* devices = child<QComboBox>("comboBox_inputDevice");
    ASSERT_EQ(devices->count(), static_cast<int>(backend.input_devices.size()));
    const int before = devices->currentIndex();

    // Whatever the recording flag was, it is that again afterwards.
    for (bool recording : {true, false}) {
        SCOPED_TRACE(recording);
        toolbar.setRecording(recording);
        QSignalSpy flag(&toolbar, &MainToolbarViewModel::recording_changed);
        log.clear();
        // Choosing the broken last entry makes one open attempt. The combo box and the backend
        // must then both be back on the previous device.
        devices->setCurrentIndex(devices->count() - 1);
        EXPECT_EQ(devices->currentIndex(), before);
        EXPECT_EQ(backend.get_readable_current_device(), before);
        EXPECT_EQ(log.count("Trying to open input device #" + std::to_string(devices->count() - 1)), 1);
        EXPECT_EQ(toolbar.recording(), recording);
        EXPECT_EQ(flag.count(), recording ? 2 : 0);  // false during the change, then back
        // The error dialog is found by object name. It is closed at the end of each pass so the
        // next pass can see it shown again.
        auto* error = dialog.findChild<QErrorMessage*>("input_device_error");
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->windowTitle(), "Input device error");
        auto* text = error->findChild<QTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->toPlainText().contains(
            "Impossible to use the selected input device, reverting to the previous one"));
        error->close();
    }
}

TEST_F(SettingsDialog, TheHistoryLengthIsSentWhenEditingEnds) {
    // The dialog must be shown and exposed for key events to reach the focused spin box.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* spin = child<QSpinBox>("spinBox_historyLength");
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "120");
    // Typing alone sends nothing; only Return, which ends editing, emits one signal carrying 120.
    EXPECT_EQ(history.count(), 0);
    QTest::keyClick(spin, Qt::Key_Return);
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ(history.at(0).at(0).toInt(), 120);
    // Saves a screenshot of the dialog as a test artifact.
    dialog.grab().save(veltrane::test::artifact_path("settings_dialog.png"));
}

TEST_F(SettingsDialog, TheFrameRateIsRestoredSentAndSaved) {
    QSignalSpy rate(&dialog, &Settings_Dialog::frame_rate_changed);
    auto* combo = child<QComboBox>("comboBox_frameRate");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(0), "Automatic");
    // A rate that is not offered, or not a number, keeps Automatic (0).
    for (auto [stored, sent] : {std::pair<QVariant, int>{30, 30}, {7, 0}, {"fast", 0}, {60, 60}}) {
        rate.clear();
        restore({{"frameRate", stored}});
        ASSERT_EQ(rate.count(), 1) << stored.toString().toStdString();
        EXPECT_EQ(rate.at(0).at(0).toInt(), sent) << stored.toString().toStdString();
        EXPECT_EQ(dialog.frame_rate(), sent);
    }
    rate.clear();
    combo->setCurrentIndex(combo->findText("20 fps"));
    // setCurrentIndex does not emit QComboBox::activated, which Qt raises only for user
    // interaction, so the test emits it by hand.
    emit combo->activated(combo->currentIndex());
    ASSERT_EQ(rate.count(), 1);
    EXPECT_EQ(rate.at(0).at(0).toInt(), 20);
    QSettings settings("Veltrane", "Veltrane");
    settings.beginGroup("AudioBackend");
    QSettingsStore store(settings);
    dialog.saveState(store);
    EXPECT_EQ(settings.value("frameRate").toInt(), 20);
}

TEST_F(SettingsDialog, TheAppearanceIsRestoredAppliedAndSaved) {
    using veltrane::Appearance;
    // Appearance::instance is process-wide state, so the end of this test puts it back to System
    // with light images off for later tests.
    auto& appearance = Appearance::instance();
    auto* combo = child<QComboBox>("comboBox_appearance");
    auto* lightImages = child<QCheckBox>("checkbox_lightImages");
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(lightImages, nullptr);
    EXPECT_EQ(combo->currentText(), "System");
    EXPECT_FALSE(lightImages->isChecked());
    // A word not offered, or no word at all, keeps System; a flag that is
    // not one stays off.
    struct Case {
        QVariant appearance, lightImages;
        const char* shown;
        bool checked;
    };
    for (const Case& c : {Case{"light", true, "Light", true}, Case{"dark", "false", "Dark", false},
                          Case{"purple", "perhaps", "System", false}, Case{3, QVariant(), "System", false}}) {
        restore({{"appearance", c.appearance}, {"lightImages", c.lightImages}});
        EXPECT_EQ(combo->currentText(), c.shown) << c.appearance.toString().toStdString();
        EXPECT_EQ(lightImages->isChecked(), c.checked) << c.lightImages.toString().toStdString();
        // The applied choice is the key of the shown text in lower case, for example "Light" gives
        // the key "light".
        EXPECT_EQ(appearance.choice(), Appearance::choiceFromKey(QString(c.shown).toLower()));
        EXPECT_EQ(appearance.lightImages(), c.checked);
    }
    // A choice applies at once, and is saved as its word.
    combo->setCurrentIndex(combo->findText("Light"));
    EXPECT_TRUE(appearance.light());
    lightImages->setChecked(true);
    EXPECT_TRUE(appearance.lightImages());
    QSettings settings("Veltrane", "Veltrane");
    settings.beginGroup("AudioBackend");
    QSettingsStore store(settings);
    dialog.saveState(store);
    EXPECT_EQ(settings.value("appearance").toString(), "light");
    EXPECT_TRUE(settings.value("lightImages").toBool());
    appearance.setChoice(Appearance::Choice::System);
    appearance.setLightImages(false);
}

// Answers the next folder dialog with `folder`, or cancels it when empty.
class FolderDialogAnswer {
public:
    // The button click opens a modal dialog whose own event loop blocks the test. This timer keeps
    // firing inside that loop, every 20 ms, and answers the dialog from there.
    explicit FolderDialogAnswer(const QString& folder) {
        QObject::connect(&m_poll, &QTimer::timeout, [this, folder] {
            QWidget* modal = QApplication::activeModalWidget();
            // A complaint about the typed name would otherwise wait for an
            // answer forever: close it and the file dialog, and fail.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                ADD_FAILURE() << "The folder dialog complained: " << box->text().toStdString();
                box->reject();
                if (m_dialog)
                    m_dialog->reject();
                m_poll.stop();
                return;
            }
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // Waits until a visible file dialog is the modal widget, and handles only the first
            // one: a set m_dialog means it was already answered.
            if (!dialog || !dialog->isVisible() || m_dialog)
                return;
            m_dialog = dialog;
            m_title = dialog->windowTitle();
            // An empty folder means cancel: reject the dialog and stop polling.
            if (folder.isEmpty()) {
                m_poll.stop();
                dialog->reject();
                return;
            }
            // The absolute path typed in the name field, so the outcome does
            // not hang on which folder the dialog has loaded or has focus.
            dialog->setDirectory(folder);
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(folder);
            else
                dialog->selectFile(folder);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
        });
        m_poll.start(20);
    }
    QString title() const { return m_title; }

private:
    // Stops when the answer object is destroyed, which is why each use sits in its own block.
    QTimer m_poll;
    QString m_title;
    // QPointer turns null if the dialog is deleted, so the reject in the complaint branch touches
    // only a live dialog.
    QPointer<QFileDialog> m_dialog;
};

// The folder shows in a read-only field, starting at the default. A choice is written to
// Snapshots/folder in the settings file at once, with no saveState call. A cancel changes neither
// the field nor the file. A later dialog reads the folder back. An override only shows a note, and
// snapshot_folder still returns the saved folder.
TEST_F(SettingsDialog, TheSnapshotFolderIsChosenAndKeptInTheSettingsFile) {
    auto* edit = child<QLineEdit>("lineEdit_snapshotFolder");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(child<QLabel>("label_snapshotFolder")->text(), "Snapshot folder");
    EXPECT_EQ(child<QPushButton>("pushButton_chooseSnapshotFolder")->text(), "Choose…");
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->text(), veltrane::app::default_snapshot_folder());

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTemporaryDir chosen;
    {
        // The scope ends the polling before the results are checked.
        FolderDialogAnswer answer(chosen.path());
        child<QPushButton>("pushButton_chooseSnapshotFolder")->click();
        EXPECT_EQ(answer.title(), "Snapshot folder");
    }
    EXPECT_EQ(edit->text(), chosen.path());
    EXPECT_EQ(QSettings("Veltrane", "Veltrane").value("Snapshots/folder").toString(), chosen.path());
    dialog.grab().save(veltrane::test::artifact_path("settings_dialog_snapshot_folder.png"));

    // Cancelled: nothing changes.
    {
        FolderDialogAnswer answer{QString()};
        child<QPushButton>("pushButton_chooseSnapshotFolder")->click();
    }
    EXPECT_EQ(edit->text(), chosen.path());
    EXPECT_EQ(QSettings("Veltrane", "Veltrane").value("Snapshots/folder").toString(), chosen.path());

    // The next start shows it; a folder for this run only is said beside it.
    Settings_Dialog next(nullptr, &toolbar, &backend);
    EXPECT_EQ(next.snapshot_folder(), chosen.path());
    auto* note = next.findChild<QLabel*>("label_snapshotOverride");
    EXPECT_TRUE(note->isHidden());
    next.set_snapshot_folder_override("/tmp/run");
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "This run writes its snapshots to /tmp/run, as given on the command line.");
    EXPECT_EQ(next.snapshot_folder(), chosen.path());
}
