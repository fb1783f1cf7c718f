// The Calibrate dialog on a store in a temporary settings file: a steady
// calibrator tone is applied on OK for the chosen channel; a failing tone
// says why and changes nothing; typed offsets and sensitivities apply;
// Clear returns the channel to dB FS.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "audio/calibration.h"
#include "core/array2d.h"
#include "views/slm/calibrationdialog.h"

namespace va = veltrane::audio;
namespace vv = veltrane::views;

namespace {

struct DialogFixture : ::testing::Test {
    QTemporaryDir dir;
    va::Calibration store{dir.filePath(QStringLiteral("Veltrane.conf"))};
    vv::CalibrationDialog dialog{store};

    DialogFixture() { store.set_active_input(QStringLiteral("default"), {0, 1}); }

    template <class W>
    W* child(const char* name) {
        W* w = dialog.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* ok() { return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }

    // Channel 1 silent, channel 2 a sine of `peak_db` at `hz`, with a gain
    // that moves by `wobble_db` once a second.
    void play(double peak_db, double hz, double wobble_db = 0.0) {
        veltrane::Array2D block(2, 512);
        std::size_t n = 0;
        while (n < vv::CalibrationMeasurement::kFrames + 512) {
            for (std::size_t i = 0; i < 512; ++i, ++n) {
                const double t = static_cast<double>(n) / 48000.0;
                const double gain =
                    std::pow(10.0, (peak_db + wobble_db * std::sin(2 * std::numbers::pi * t)) / 20.0);
                block.row(0)[i] = 0.0;
                block.row(1)[i] = gain * std::sin(2.0 * std::numbers::pi * hz * t);
            }
            dialog.feed(block);
        }
    }
};

}  // namespace

TEST_F(DialogFixture, SteadyCalibratorToneIsAppliedOnOkToTheChosenChannel) {
    child<QComboBox>("calibration_channel")->setCurrentIndex(1);
    EXPECT_FALSE(ok()->isEnabled());
    child<QPushButton>("calibration_start")->click();
    EXPECT_FALSE(child<QPushButton>("calibration_start")->isEnabled());
    play(-20.0, 1000.0);
    // -20 dB FS peak is -23.01 dB FS RMS: 94 dB SPL there is 117.01 dB at 0 dB FS.
    EXPECT_TRUE(child<QLabel>("calibration_result")->text().contains("-23.01 dB FS"));
    ASSERT_TRUE(ok()->isEnabled());
    // Nothing changes before OK.
    EXPECT_TRUE(store.entries().empty());
    ok()->click();
    ASSERT_TRUE(store.find(QStringLiteral("default"), 1));
    EXPECT_NEAR(store.find(QStringLiteral("default"), 1)->offset_db, 94.0 + 20.0 + 10.0 * std::log10(2.0),
                0.005);
    EXPECT_EQ(store.find(QStringLiteral("default"), 1)->source, "calibrator 94.0 dB at 1000 Hz");
    EXPECT_FALSE(store.find(QStringLiteral("default"), 0));
    EXPECT_EQ(store.unit(1), "dB SPL");

    child<QPushButton>("calibration_clear")->click();
    EXPECT_FALSE(store.calibrated(1));
}

TEST_F(DialogFixture, FailingToneSaysWhyAndChangesNothing) {
    store.set(
        {QStringLiteral("default"), 0, 110.0, QDateTime::currentDateTime(), QStringLiteral("offset typed")});
    struct Case {
        double peak_db, hz, wobble_db;
        const char* reason;
    } const cases[] = {
        {-20.0, 1000.0, 1.0, "not steady"},
        {-75.0, 1000.0, 0.0, "too low"},
        {0.0, 1000.0, 0.0, "clips"},
        {-20.0, 800.0, 0.0, "800 Hz"},
    };
    // The tones play on channel 2; channel 1's calibration must survive.
    child<QComboBox>("calibration_channel")->setCurrentIndex(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        child<QPushButton>("calibration_start")->click();
        play(c.peak_db, c.hz, c.wobble_db);
        EXPECT_TRUE(child<QLabel>("calibration_result")->text().startsWith("Not applied"));
        EXPECT_TRUE(child<QLabel>("calibration_result")->text().contains(c.reason))
            << child<QLabel>("calibration_result")->text().toStdString();
        EXPECT_FALSE(ok()->isEnabled());
    }
    EXPECT_EQ(store.entries().size(), 1u);
    EXPECT_DOUBLE_EQ(store.offset_db(0), 110.0);
    EXPECT_FALSE(store.calibrated(1));
}

TEST_F(DialogFixture, TypedOffsetAndSensitivityApply) {
    child<QRadioButton>("calibration_mode_offset")->click();
    child<QDoubleSpinBox>("calibration_offset")->setValue(121.5);
    ASSERT_TRUE(ok()->isEnabled());
    ok()->click();
    EXPECT_DOUBLE_EQ(store.offset_db(0), 121.5);
    EXPECT_EQ(store.find(QStringLiteral("default"), 0)->source, "offset typed");

    child<QRadioButton>("calibration_mode_sensitivity")->click();
    child<QDoubleSpinBox>("calibration_sensitivity")->setValue(50.0);
    child<QDoubleSpinBox>("calibration_full_scale")->setValue(1.0);
    EXPECT_TRUE(child<QLabel>("calibration_sensitivity_offset")->text().contains("123.01"));
    ok()->click();
    EXPECT_NEAR(store.offset_db(0), 123.0103, 0.0001);
}
