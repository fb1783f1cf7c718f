// The whole program in this process, with a stereo 1 kHz sine at -23 dB FS
// (peak) in each channel looping back from the sound server: the Loudness
// dock must read -23.0 LUFS integrated in its exported data.
#include <gtest/gtest.h>

#include <QAction>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <sstream>
#include <string>

#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "livedockfixture.h"
#include "testutil.h"
#include "views/loudness/loudnesswidget.h"

using veltrane::views::LoudnessWidget;

namespace {

class LiveLoudness : public veltrane::test::LiveDockFixture<LoudnessWidget, 10> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tone.ok());
        LiveDockFixture::SetUp();
    }

    // The value of a quantity in the dock's export file, which begins with
    // "#" lines saying what the numbers are.
    double exported(const std::string& quantity) {
        std::istringstream in(dock->export_file_text());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(quantity + ",", 0) == 0)
                return std::stod(line.substr(quantity.size() + 1));
        return std::nan("");
    }

private:
    // 10^(-23/20) = 0.0708
    veltrane::test::LoopbackTone m_tone{{"sine", "1000", "vol", "0.0708"}, 60};
};

}  // namespace

TEST_F(LiveLoudness, ReferenceSineReadsMinus23Integrated) {
    // From the steady tone on: the reset leaves out the silence and the
    // onset before it.
    const bool steady = QTest::qWaitFor(
        [&] {
            const auto r = widget->analysis().read();
            return r.channels == 2 && std::abs(r.momentary + 23.0) < 0.2;
        },
        10000);
    ASSERT_TRUE(steady) << "momentary " << widget->analysis().read().momentary;
    ASSERT_EQ(widget->actions().at(0)->text(), "Reset");
    dock->view_action_triggered(0);
    ASSERT_LT(widget->analysis().programme_seconds(), 0.1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->analysis().programme_seconds() >= 15.0; }, 25000));
    EXPECT_NEAR(exported("integrated"), -23.0, 0.1);
    EXPECT_NEAR(exported("short_term"), -23.0, 0.1);
    EXPECT_NEAR(exported("true_peak_ch2"), -23.0, 0.2);
    EXPECT_LT(exported("loudness_range"), 0.5);
    EXPECT_NE(dock->export_file_text().find("stereo (left, right)"), std::string::npos);
    QTest::mouseMove(window->quickView(), QPoint(2, 2));
    window->quickView()->grabWindow().save(veltrane::test::artifact_path("live_loudness.png"));
}
