// The audio settings dialog with no input device at all.
#include <gtest/gtest.h>

#include <iostream>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/settingsdialog.h"
#include "audio/audiobackend.h"
#include "testutil.h"

using veltrane::app::Settings_Dialog;
using veltrane::audio::AudioBackend;

// Runs in a child process that must exit with status 1. A Detached backend offers no input device,
// so building the dialog shows a message box. The timer prints that box's title and text, with
// newlines turned into '/', then presses Ok. The expected text is a regex over that stderr line.
TEST(SettingsDialogDeathTest, WithoutAnInputDeviceSaysSoThenExitsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AudioBackend none(AudioBackend::Mode::Detached);
            // Reads the message box as the user sees it, then closes it.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [] {
                // Polls every top-level widget every 50 ms, because the box blocks in its own
                // event loop while the dialog's constructor waits.
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (!box || !box->isVisible())
                        continue;
                    box->grab().save(veltrane::test::artifact_path("no_input_device.png"));
                    std::cerr << "box: " << box->windowTitle().toStdString() << " | "
                              << box->text().replace('\n', '/').toStdString() << std::endl;
                    // After Ok the process must exit, so "still running" is never printed.
                    box->button(QMessageBox::Ok)->click();
                }
            });
            poll.start(50);
            Settings_Dialog dialog(nullptr, nullptr, &none);
            std::cerr << "still running" << std::endl;
        },
        testing::ExitedWithCode(1),
        "box: No audio input device found [|] No audio input device has been found[.]//Veltrane needs at "
        "least "
        "one input device[.] Please check your audio configuration[.]//Veltrane will now exit[.]/");
}
