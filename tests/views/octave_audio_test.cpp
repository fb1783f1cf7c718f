// The whole program in this process, with white noise looping back from the
// sound server: the Octave Spectrum dock must show third-octave levels that
// follow the noise's power in each band, 3 dB more per octave.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <vector>

#include "app/veltranemainwindow.h"
#include "audio/audiobuffer.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "plotting/filledcurve.h"
#include "plotting/histplotdata.h"
#include "testutil.h"

using veltrane::app::Veltrane;

namespace {

class LiveOctave : public veltrane::test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(m_noise.ok());
    }

private:
    veltrane::test::LoopbackTone m_noise{{"whitenoise", "vol", "0.5"}, 60};
};

TEST_F(LiveOctave, WhiteNoiseRisesThreeDecibelsPerOctave) {
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
        settings.setValue("Docks/Dock 1/type", 4);
        settings.setValue("Docks/Dock 1/bandsPerOctave", 1);  // 3
        settings.setValue("Docks/Dock 1/Min", -100);
        settings.setValue("Docks/Dock 1/Max", 0);
        settings.setValue("Docks/Dock 1/weighting", 0);
        settings.setValue("Docks/Dock 1/response_time", 3);  // 1 s
    }
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->dockmanager->docks.size(), 1);
    auto* model = qobject_cast<veltrane::plotting::HistPlot_Data*>(
        window->dockmanager->docks[0]->audiowidget->view_model());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->plotItems().size(), 2);
    auto* bars = qobject_cast<veltrane::plotting::FilledCurve*>(model->plotItems()[1]);
    ASSERT_NE(bars, nullptr);

    auto& ring = window->audiobuffer->ringbuffer;
    // Four seconds of noise: the 1 s smoothing has settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring.offset() > 4 * 48000; }, 20000));

    // The shown levels, averaged as power over 8 s of audio (one reading per
    // 0.1 s), against the power the history received meanwhile.
    constexpr int kBands = 27;
    std::vector<double> power(kBands, 0.0);
    int readings = 0;
    double sum_squares = 0.0;
    const auto start = ring.offset();
    while (ring.offset() < start + 8 * 48000) {
        const auto from = ring.offset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ring.offset() >= from + 4800; }, 5000));
        for (double v : ring.data(ring.offset() - from).row(0))
            sum_squares += v * v;
        const std::vector<double>& top = bars->y_array();
        ASSERT_EQ(int(top.size()), kBands);
        for (int b = 0; b < kBands; ++b)
            power[b] += std::pow(10.0, (-100.0 + (1.0 - top[b]) * 100.0) / 10.0);
        ++readings;
    }
    const double mean_square = sum_squares / double(ring.offset() - start);
    ASSERT_GT(mean_square, 1e-3) << "no noise arrived";

    QTest::mouseMove(window->quickView(), QPoint(2, 2));
    window->quickView()->grabWindow().save(veltrane::test::artifact_path("live_octave.png"));

    // White noise spreads its power evenly up to 24 kHz: an ideal band from
    // fl to fh holds mean_square * (fh - fl) / 24000. The bands' filters
    // pass that within a tenth of a dB; what remains is the noise's own
    // random spread over eight seconds, 4.34 / sqrt(bandwidth * 8 s) dB (some
    // 0.4 dB at 63 Hz, 0.15 dB at 500 Hz): each band is held to four times
    // its own spread, and the mean over the bands from 500 Hz up, where the
    // spread averages out, to 0.3 dB. Bands 1 (63 Hz) to 22 (8 kHz).
    std::vector<double> shown(kBands);
    double upper_mean = 0.0;
    for (int b = 1; b <= 22; ++b) {
        const double fc = 1000.0 * std::pow(10.0, (b - 13) / 10.0);
        const double width = fc * (std::pow(10.0, 0.05) - std::pow(10.0, -0.05));
        const double ideal = 10.0 * std::log10(mean_square * width / 24000.0);
        const double spread = 4.34 / std::sqrt(width * 8.0);
        shown[b] = 10.0 * std::log10(power[b] / readings);
        EXPECT_NEAR(shown[b] - ideal, 0.0, 0.15 + 4.0 * spread) << "band " << b << " at " << fc << " Hz";
        if (b >= 10)
            upper_mean += (shown[b] - ideal) / 13.0;
    }
    EXPECT_NEAR(upper_mean, 0.0, 0.3);
    // Seven octaves: 21 dB.
    EXPECT_NEAR(shown[22] - shown[1], 21.0, 1.5);

    window->close();
}

}  // namespace
