// The calibration store on a real settings file: per device and channel,
// kept across a restart, the active input's offsets and units, refusal of
// impossible offsets, damaged entries, and the sensitivity formula.

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>

#include "audio/calibration.h"

namespace va = veltrane::audio;

namespace {
va::CalibrationEntry entry(const QString& device, int channel, double offset) {
    return {device, channel, offset, QDateTime(QDate(2026, 12, 18), QTime(10, 30)),
            QStringLiteral("offset typed")};
}
}  // namespace

TEST(Calibration, KeptPerDeviceAndChannelAcrossRestart) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Veltrane.conf"));
    {
        va::Calibration c(file);
        ASSERT_TRUE(c.set(entry(QStringLiteral("default"), 0, 120.5)));
        ASSERT_TRUE(c.set(entry(QStringLiteral("default"), 1, 118.25)));
        ASSERT_TRUE(c.set(entry(QStringLiteral("USB Audio: mic/line [hw:1,0]"), 0, 101.0)));
        // A new calibration of the same channel replaces the old one.
        ASSERT_TRUE(c.set(entry(QStringLiteral("default"), 0, 121.0)));
    }
    va::Calibration c(file);
    c.load();
    EXPECT_EQ(c.entries().size(), 3u);
    ASSERT_TRUE(c.find(QStringLiteral("default"), 0));
    EXPECT_DOUBLE_EQ(c.find(QStringLiteral("default"), 0)->offset_db, 121.0);
    EXPECT_EQ(c.find(QStringLiteral("default"), 0)->date, QDateTime(QDate(2026, 12, 18), QTime(10, 30)));
    EXPECT_DOUBLE_EQ(c.find(QStringLiteral("USB Audio: mic/line [hw:1,0]"), 0)->offset_db, 101.0);
    EXPECT_FALSE(c.find(QStringLiteral("USB Audio: mic/line [hw:1,0]"), 1));

    // The input in use picks its channels' calibrations; a device that is
    // away keeps its own.
    QSignalSpy changed(&c, &va::Calibration::changed);
    c.set_active_input(QStringLiteral("default"), {1, 0});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(c.offset_db(0), 118.25);
    EXPECT_DOUBLE_EQ(c.offset_db(1), 121.0);
    EXPECT_EQ(c.unit(0), QStringLiteral("dB SPL"));
    EXPECT_EQ(c.unit(0, QStringLiteral("A")), QStringLiteral("dB(A) SPL"));
    EXPECT_EQ(c.summary(),
              QStringLiteral("dB SPL (default, channel 2, 2026-12-18; default, channel 1, 2026-12-18)"));
    c.set_active_input(QStringLiteral("Other"), {0});
    EXPECT_DOUBLE_EQ(c.offset_db(0), 0.0);
    EXPECT_EQ(c.unit(0), QStringLiteral("dB FS"));
    EXPECT_EQ(c.summary(), QStringLiteral("dB FS"));
    EXPECT_FALSE(c.calibrated(1));

    // Clearing one channel leaves the others, on disk too.
    c.clear(QStringLiteral("default"), 1);
    va::Calibration again(file);
    again.load();
    EXPECT_FALSE(again.find(QStringLiteral("default"), 1));
    EXPECT_TRUE(again.find(QStringLiteral("default"), 0));
}

TEST(Calibration, ImpossibleOffsetsAndDamagedEntriesAreRefused) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Veltrane.conf"));
    va::Calibration c(file);
    for (double bad : {std::nan(""), double(INFINITY), -1.0, 250.0})
        EXPECT_FALSE(c.set(entry(QStringLiteral("default"), 0, bad))) << bad;
    EXPECT_FALSE(c.set(entry(QStringLiteral("default"), -1, 100.0)));
    EXPECT_TRUE(c.entries().empty());
    {
        QSettings s(file, QSettings::IniFormat);
        s.beginWriteArray(QStringLiteral("calibration"), 3);
        s.setArrayIndex(0);
        s.setValue(QStringLiteral("device"), QStringLiteral("default"));
        s.setValue(QStringLiteral("channel"), 0);
        s.setValue(QStringLiteral("offsetDb"), QStringLiteral("not a number"));
        s.setArrayIndex(1);
        s.setValue(QStringLiteral("device"), QStringLiteral("default"));
        s.setValue(QStringLiteral("channel"), 1);
        s.setValue(QStringLiteral("offsetDb"), 1e9);
        s.setArrayIndex(2);
        s.setValue(QStringLiteral("device"), QStringLiteral("default"));
        s.setValue(QStringLiteral("channel"), 0);
        s.setValue(QStringLiteral("offsetDb"), 117.0);
        s.endArray();
    }
    c.load();
    ASSERT_EQ(c.entries().size(), 1u);
    EXPECT_DOUBLE_EQ(c.entries()[0].offset_db, 117.0);
}

TEST(Calibration, OffsetFromMicrophoneSensitivity) {
    // 50 mV/Pa into an interface whose full-scale sine is 1 V RMS: 94 dB SPL
    // (1 Pa) gives 50 mV, -26.02 dB re 1 V, which is -29.03 dB FS RMS.
    const double offset = va::Calibration::offset_from_sensitivity(50.0, 1.0);
    EXPECT_NEAR(offset, 20.0 * std::log10(1.0 / 2e-5) + 20.0 * std::log10(std::sqrt(2.0) / 0.05), 1e-9);
    const double dbfs_at_1pa = 20.0 * std::log10(0.05 / 1.0) - 20.0 * std::log10(std::sqrt(2.0));
    EXPECT_NEAR(dbfs_at_1pa + offset, 20.0 * std::log10(1.0 / 2e-5), 1e-9);
    EXPECT_NEAR(offset, 123.01, 0.005);
}
