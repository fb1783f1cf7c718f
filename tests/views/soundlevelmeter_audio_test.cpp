// The whole program in this process, with a stereo 1 kHz sine at -20 dB FS
// (peak) in each channel looping back from the sound server: the Sound Level
// Meter dock must read LAeq -23.01 dB FS (A weights 1 kHz by 0 dB, a sine's
// mean square is 3.01 dB below its peak) in its exported data.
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
#include "views/slm/soundlevelmeterwidget.h"

using veltrane::views::SoundLevelMeterWidget;

namespace {

class LiveSoundLevelMeter : public veltrane::test::LiveDockFixture<SoundLevelMeterWidget, 9> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tone.ok());
        LiveDockFixture::SetUp();
    }

    // The value of a quantity of a channel in the dock's export file, which
    // begins with "#" lines saying what the numbers are.
    double exported(const std::string& quantity, int channel) {
        const std::string prefix = quantity + "," + std::to_string(channel) + ",";
        std::istringstream in(dock->export_file_text());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0)
                return std::stod(line.substr(prefix.size()));
        return std::nan("");
    }

private:
    // 10^(-20/20)
    veltrane::test::LoopbackTone m_tone{{"sine", "1000", "vol", "0.1"}, 60};
};

}  // namespace

TEST_F(LiveSoundLevelMeter, SineReadsItsLaeqInDbFs) {
    // From the steady tone on: the reset leaves out the silence and the
    // onset before it.
    const bool steady = QTest::qWaitFor(
        [&] {
            const auto r = widget->analysis().read();
            return r.channels == 2 && std::abs(r.channel[1].level[0][0] + 23.0) < 0.2;
        },
        10000);
    ASSERT_TRUE(steady) << "LAF " << widget->analysis().read().channel[1].level[0][0];
    ASSERT_EQ(widget->actions().at(0)->text(), "Reset");
    dock->view_action_triggered(0);
    ASSERT_LT(widget->analysis().elapsed_seconds(), 0.1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->analysis().elapsed_seconds() >= 8.0; }, 15000));
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        EXPECT_NEAR(exported("LAeq", channel), -23.01, 0.1);
        EXPECT_NEAR(exported("LAeq_1min", channel), -23.01, 0.1);
        EXPECT_NEAR(exported("LAF", channel), -23.01, 0.2);
        EXPECT_FALSE(widget->meter_data()->overload());
    }
    EXPECT_NE(dock->export_file_text().find("dB FS"), std::string::npos);
    QTest::mouseMove(window->quickView(), QPoint(2, 2));
    window->quickView()->grabWindow().save(veltrane::test::artifact_path("live_soundlevelmeter.png"));
}
