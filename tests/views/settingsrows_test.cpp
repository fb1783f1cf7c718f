#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <limits>

#include "core/log.h"
#include "core/settingsstore.h"
#include "testutil.h"
#include "views/common/settingsrows.h"

namespace vv = veltrane::views;

namespace {

class SettingsRows : public veltrane::test::SettingsFixture {};

TEST(SettingsRowChoices, SizesTimesAndTheLogLine) {
    const QStringList sizes = vv::fft_size_choices();
    ASSERT_EQ(sizes.size(), 10);
    EXPECT_EQ(sizes.front(), "32 points");
    EXPECT_EQ(sizes[8], "8192 points");
    EXPECT_EQ(sizes.back(), "16384 points");
    EXPECT_EQ(vv::response_time_choices().size(), 5);
    EXPECT_EQ(vv::response_time_seconds(3), 1.0);
    EXPECT_EQ(vv::response_time_seconds(4), 5.0);

    veltrane::test::LogCapture log;
    vv::log_fft_size_changed(*veltrane::logging::get("test.rows"), 8);
    EXPECT_EQ(log.count("fft_size_changed slot 8 8192 18750.000000"), 1);
}

// Whatever a hand-edited or damaged file holds, the control ends up at a
// valid value and applies it through its signal.
TEST_F(SettingsRows, UnusableStoredValuesKeepTheDefault) {
    QDialog dialog;
    auto* form = new QFormLayout(&dialog);
    QComboBox* combo = vv::add_combo_row(form, "FFT Size:", "comboBox_fftsize", vv::fft_size_choices(), 8);
    QSpinBox* db = vv::add_db_row(form, "Min:", "spinBox_specmin", -100);
    QDoubleSpinBox* range = vv::add_double_spin_row(form, "Time range:", "t", 0.1, 1000.0, 10.0, 1, " s");
    EXPECT_EQ(combo->parent(), &dialog);
    EXPECT_FALSE(db->keyboardTracking());
    EXPECT_EQ(db->minimum(), -200);
    EXPECT_EQ(db->suffix(), " dB");

    struct Case {
        QVariant stored;
        int index;
        int db;
        double range;
    };
    const Case cases[] = {
        {QVariant(), 8, -100, 10.0},  // missing
        {3, 3, 3, 3.0},               // usable
        {"x", 8, -100, 10.0},         // not a number
        {-1, 8, -1, 10.0},            // below the list; -1 dB is fine
        {10, 8, 10, 10.0},            // one past the list
        {500, 8, -100, 500.0},        // beyond the list and the dB range
        {std::numeric_limits<double>::infinity(), 8, -100, 10.0},
    };
    for (const Case& c : cases) {
        QSettings file(settingsDir() + "/rows.conf", QSettings::IniFormat);
        file.clear();
        if (c.stored.isValid()) {
            file.setValue("index", c.stored);
            file.setValue("db", c.stored);
            file.setValue("range", c.stored);
        }
        file.sync();
        combo->setCurrentIndex(1);
        db->setValue(0);
        range->setValue(1.0);
        QSignalSpy applied(combo, qOverload<int>(&QComboBox::currentIndexChanged));
        veltrane::QSettingsStore store(file);
        vv::restore_index(combo, store, "index", 8);
        vv::restore_value(db, store, "db", -100);
        vv::restore_value(range, store, "range", 10.0);
        EXPECT_EQ(combo->currentIndex(), c.index) << c.stored.toString().toStdString();
        EXPECT_EQ(applied.count(), 1);
        EXPECT_EQ(db->value(), c.db) << c.stored.toString().toStdString();
        EXPECT_EQ(range->value(), c.range) << c.stored.toString().toStdString();
    }
}

}  // namespace
