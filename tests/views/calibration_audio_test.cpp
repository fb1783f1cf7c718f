// Calibration end to end through the loopback server: a 1 kHz tone declared
// as a 94.0 dB calibrator is measured by the Calibrate dialog and applied;
// a tone 10 dB lower then reads 84.0 dB SPL (±0.1) on the level meters and
// the sound level meter, and on the FFT Spectrum's amplitude scale less the
// Hann window's scalloping loss at that tone's place between bins.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>

#include "app/mainwindowviewmodel.h"
#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "audio/calibration.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "quickviewutil.h"
#include "testutil.h"
#include "views/common/levelscale.h"
#include "views/levels/levelviewmodel.h"
#include "views/slm/calibrationdialog.h"
#include "views/slm/soundlevelmeterwidget.h"
#include "views/spectrum/spectrumwidget.h"

using namespace veltrane;

namespace {

class LiveCalibration : public test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        {
            QSettings settings("Veltrane", "Veltrane");
            settings.setValue("Docks/dockNames", QStringList{"Dock 1", "Dock 2"});
            settings.setValue("Docks/Dock 1/type", 9);
            settings.setValue("Docks/Dock 2/type", 2);
            // Stored settings without it mean the old power scale.
            settings.setValue("Docks/Dock 2/levelScale", 1);
        }
        window = std::make_unique<app::Veltrane>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->dockmanager->docks.size(), 2);
        slm_dock = window->dockmanager->docks[0];
        slm = qobject_cast<views::SoundLevelMeterWidget*>(slm_dock->audiowidget.data());
        spectrum_dock = window->dockmanager->docks[1];
        spectrum = qobject_cast<views::Spectrum_Widget*>(spectrum_dock->audiowidget.data());
        ASSERT_TRUE(slm && spectrum);
    }
    void TearDown() override {
        // The store outlives the window: leave later tests uncalibrated.
        auto& c = audio::Calibration::instance();
        for (int slot = 0; slot < c.active_channels(); ++slot)
            c.clear(c.active_device(), c.active_channel(slot));
        if (window)
            window->close();
        window.reset();
        SettingsFixture::TearDown();
    }

    void play(double amplitude) {
        tone.reset();
        tone.emplace(QStringList{"sine", "1000", "vol", QString::number(amplitude, 'g', 10)}, 60);
        ASSERT_TRUE(tone->ok());
    }

    // A column of the first row of a dock's export whose first column starts `prefix`.
    static std::string export_line(docks::Dock* dock, const std::string& prefix) {
        std::istringstream in(dock->export_file_text());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0)
                return line;
        return {};
    }

    std::unique_ptr<app::Veltrane> window;
    docks::Dock* slm_dock = nullptr;
    docks::Dock* spectrum_dock = nullptr;
    views::SoundLevelMeterWidget* slm = nullptr;
    views::Spectrum_Widget* spectrum = nullptr;
    std::optional<test::LoopbackTone> tone;
};

}  // namespace

TEST_F(LiveCalibration, CalibratorThenTenDecibelsLowerReads84DbSpl) {
    // The calibrator: a -20 dB FS (peak) sine, -23.01 dB FS RMS.
    play(0.1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto r = slm->analysis().read();
            return r.channels >= 1 && std::abs(r.channel[0].level[2][0] + 23.01) < 0.1;
        },
        10000));

    views::CalibrationDialog::show_dialog(window.get());
    auto* dialog = window->findChild<views::CalibrationDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("calibration_start")->click();
    QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok->isEnabled(); }, 8000))
        << dialog->findChild<QLabel*>("calibration_result")->text().toStdString();
    ok->click();
    auto& calibration = audio::Calibration::instance();
    ASSERT_TRUE(calibration.calibrated(0));
    EXPECT_NEAR(calibration.offset_db(0), 94.0 + 23.01, 0.05);

    // 10 dB lower.
    play(0.1 / std::sqrt(10.0));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto r = slm->analysis().read();
            return std::abs(r.channel[0].level[0][0] - 84.0) < 0.2;
        },
        10000));
    slm->reset();
    QTest::qWait(3000);

    // The sound level meter.
    const std::string laeq = export_line(slm_dock, "LAeq,1,");
    ASSERT_FALSE(laeq.empty());
    EXPECT_NEAR(std::stod(laeq.substr(7)), 84.0, 0.1);
    EXPECT_NE(laeq.find("dB SPL"), std::string::npos);

    // The level meters' read-out, as drawn.
    QQuickItem* rms = test::find_item(window->quickView()->rootObject(), QStringLiteral("rms_readout_1"));
    ASSERT_NE(rms, nullptr);
    EXPECT_NEAR(rms->property("text").toString().toDouble(), 84.0, 0.1);
    QQuickItem* unit = test::find_item(window->quickView()->rootObject(), QStringLiteral("unit_rms_1"));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->property("text").toString(), "dB SPL");

    // The FFT Spectrum on the amplitude scale: the peak bin is below the RMS
    // by Hann's response at the tone's distance from that bin's centre.
    ASSERT_EQ(spectrum->level_scale(), views::kAmplitudeScale);
    const double bins = 1000.0 * spectrum->fft_size() / 48000.0;
    const double d = std::abs(bins - std::round(bins));
    const double scallop_db =
        d == 0.0 ? 0.0
                 : 20.0 * std::log10(std::sin(std::numbers::pi * d) / (std::numbers::pi * d) / (1.0 - d * d));
    std::istringstream in(spectrum_dock->export_file_text());
    std::string line;
    double peak = -1e9;
    while (std::getline(in, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            peak = std::max(peak, std::stod(line.substr(line.find(',') + 1)));
    EXPECT_NEAR(peak, 84.0 + scallop_db, 0.1) << "scalloping " << scallop_db;
    EXPECT_NE(spectrum_dock->export_file_text().find("dB(A) SPL"), std::string::npos);

    QTest::mouseMove(window->quickView(), QPoint(2, 2));
    window->quickView()->grabWindow().save(test::artifact_path("live_calibrated.png"));
}
