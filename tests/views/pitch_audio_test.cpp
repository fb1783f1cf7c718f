// The whole program in this process, with a 220 Hz sawtooth looping back
// from the sound server: the Pitch Tracker dock must read its pitch and note.
#include <gtest/gtest.h>

#include <cmath>

#include <QCursor>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>

#include "app/veltranemainwindow.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "testutil.h"
#include "views/pitch/pitchtrackerwidget.h"

using veltrane::app::Veltrane;

namespace {

class LivePitch : public veltrane::test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(m_tone.ok());
    }

private:
    veltrane::test::LoopbackTone m_tone{{"sawtooth", "220", "vol", "0.5"}, 60};
};

QString shown(QQuickItem* view, const char* name) {
    auto* item = view->findChild<QQuickItem*>(name);
    return item ? item->property("text").toString() : QStringLiteral("missing");
}

}  // namespace

// 220 Hz reads "220" Hz, A3 with no deviation, in the model and on screen.
TEST_F(LivePitch, SawtoothReadsItsPitchAndNote) {
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
        settings.setValue("Docks/Dock 1/type", 8);
    }
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->dockmanager->docks.size(), 1);
    auto* widget =
        qobject_cast<veltrane::views::PitchTrackerWidget*>(window->dockmanager->docks[0]->audiowidget.data());
    ASSERT_NE(widget, nullptr);
    QQuickItem* dockView = window->dockmanager->docks[0]->audio_widget_qml.data();
    ASSERT_NE(dockView, nullptr);

    // Several estimates in a row, so a start-up transient cannot pass for it.
    int steady = 0;
    QObject::connect(
        widget->pitch_data(), &veltrane::views::PitchTracker_Data::pitch_changed,
        [&](double pitch) { steady = std::abs(1200 * std::log2(pitch / 220.0)) < 3.0 ? steady + 1 : 0; });
    const bool settled = QTest::qWaitFor([&] { return steady >= 5; }, 20000);
    EXPECT_TRUE(settled) << widget->pitch_data()->pitch().toStdString();
    EXPECT_EQ(widget->pitch_data()->pitch(), "220");
    EXPECT_EQ(widget->pitch_data()->pitch_unit(), "Hz");
    EXPECT_EQ(widget->pitch_data()->note_name(), "A3");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(dockView, "readoutValue") == "220"; }, 5000));
    EXPECT_TRUE(shown(dockView, "readoutSecondary").startsWith("A3 "))
        << shown(dockView, "readoutSecondary").toStdString();
    EXPECT_EQ(shown(dockView, "readoutSecondaryUnit"), "ct");

    // The pointer's crosshair and read-out would cover the picture. The
    // display's real pointer moves too: left over the plot by an earlier
    // test, its next event would bring the crosshair back. The picture is
    // only for people to look at, so a crosshair that stays does not fail it.
    QCursor::setPos(window->quickView()->mapToGlobal(QPoint(2, 2)));
    QTest::mouseMove(window->quickView(), QPoint(2, 2));
    auto* plot = dockView->findChild<QQuickItem*>("plot");
    ASSERT_NE(plot, nullptr);
    auto* crosshair = plot->property("crosshair").value<QObject*>();
    [[maybe_unused]] const bool gone =
        QTest::qWaitFor([&] { return !crosshair->property("active").toBool(); }, 2000);
    window->quickView()->grabWindow().save(veltrane::test::artifact_path("live_pitch.png"));
    window->close();
}
