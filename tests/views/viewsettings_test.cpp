#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <limits>
#include <vector>

#include "core/log.h"
#include "core/settingsstore.h"
#include "testutil.h"
#include "views/common/settingsrows.h"
#include "views/common/viewsettings.h"

namespace vv = veltrane::views;
using vv::Setting;

namespace {

// A view with one setting of each kind; `applied` records every change the
// analysis would see, as "key=value".
class ViewSettingsTest : public veltrane::test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        auto note = [this](const char* key) {
            return [this, key](auto v) {
                applied.push_back(QStringLiteral("%1=%2").arg(key, QVariant(v).toString()));
            };
        };
        settings.declare({
            Setting::choice("fftSize", "FFT Size:", "comboBox_fftsize", vv::fft_size_choices(), 8)
                .applies(note("fftSize"))
                .logs([](spdlog::logger& log, int index) { vv::log_fft_size_changed(log, index); }),
            Setting::db("Min", "Min:", "spinBox_specmin", -100).applies(note("Min")),
            Setting::real("timeRange", "Time range:", "doubleSpinBox_timerange", 0.1, 1000.0, 10.0, 1, " s")
                .applies(note("timeRange")),
            Setting::flag("showFreqLabels", "Display max-frequency label:", "showFreqLabels", true)
                .applies(note("showFreqLabels")),
            Setting::choice("dual", "Measurement type:", "dual", {"Single-channel", "Dual-channel"}, 0)
                .not_stored()
                .applies(note("dual")),
        });
    }

    QString path() const { return settingsDir() + "/view.conf"; }

    vv::ViewSettings settings{"Test settings", veltrane::logging::get("test.viewsettings")};
    std::vector<QString> applied;
};

// A settings file is untrusted: whatever it holds, each setting ends up at a
// valid value, and a value that differs from the current one is applied.
TEST_F(ViewSettingsTest, UnusableStoredValuesReadAsTheDefault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QVariant stored;
        int fft_index;
        int min_db;
        double range;
        bool labels;
    };
    const Case cases[] = {
        {QVariant(), 8, -100, 10.0, true},  // missing
        {3, 3, 3, 3.0, true},               // usable (a number reads as a flag)
        {"x", 8, -100, 10.0, true},         // not a number
        {-1, 8, -1, 10.0, true},            // below the choices; -1 dB is fine
        {10, 8, 10, 10.0, true},            // one past the choices
        {500, 8, -100, 500.0, true},        // beyond the choices and the dB range
        {1e6, 8, -100, 10.0, true},         // beyond every range
        {nan, 8, -100, 10.0, true},
        {inf, 8, -100, 10.0, true},
        {"false", 8, -100, 10.0, false},
        {2.5, 8, -100, 2.5, true},  // not an index or an integer
    };
    for (const Case& c : cases) {
        const std::string name = c.stored.toString().toStdString();
        QSettings f(path(), QSettings::IniFormat);
        f.clear();
        if (c.stored.isValid())
            for (const char* key : {"fftSize", "Min", "timeRange", "showFreqLabels"})
                f.setValue(key, c.stored);
        f.sync();
        // Away from the defaults first, so a default is applied too.
        settings.set("fftSize", 1);
        settings.set("Min", 0);
        settings.set("timeRange", 1.0);
        settings.set("showFreqLabels", !c.labels);
        applied.clear();

        settings.restore(veltrane::QSettingsStore(f));
        EXPECT_EQ(settings.integer("fftSize"), c.fft_index) << name;
        EXPECT_EQ(settings.integer("Min"), c.min_db) << name;
        EXPECT_DOUBLE_EQ(settings.real("timeRange"), c.range) << name;
        EXPECT_EQ(settings.flag("showFreqLabels"), c.labels) << name;
        // In declaration order, each once.
        ASSERT_EQ(applied.size(), 4u) << name;
        EXPECT_TRUE(applied[0].startsWith("fftSize="));
        EXPECT_TRUE(applied[3].startsWith("showFreqLabels="));
    }
}

TEST_F(ViewSettingsTest, SavesEveryStoredSettingAndRestoresItUnchanged) {
    settings.set("fftSize", 5);
    settings.set("Min", -90);
    settings.set("timeRange", 12.34);  // one decimal, as its spin box shows it
    settings.set("showFreqLabels", false);
    settings.set("dual", 1);
    {
        QSettings f(path(), QSettings::IniFormat);
        veltrane::QSettingsStore store(f);
        settings.save(store);
        EXPECT_EQ(store.allKeys(), QStringList({"Min", "fftSize", "showFreqLabels", "timeRange"}));
    }
    vv::ViewSettings other{"Other", nullptr};
    other.declare({settings.declarations().begin(), settings.declarations().end()});
    applied.clear();
    QSettings f(path(), QSettings::IniFormat);
    other.restore(veltrane::QSettingsStore(f));
    EXPECT_EQ(
        other.values(),
        QVariantMap(
            {{"fftSize", 5}, {"Min", -90}, {"timeRange", 12.3}, {"showFreqLabels", false}, {"dual", 0}}));
    // The mode that is not stored starts over; nothing else was applied twice.
    EXPECT_EQ(applied.size(), 4u);
}

TEST_F(ViewSettingsTest, AChangeIsAppliedOnceLoggedAndRefusedWhenInvalid) {
    veltrane::test::LogCapture log;
    EXPECT_TRUE(settings.set("fftSize", 8));  // the current value
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(settings.set("fftSize", 9));
    EXPECT_EQ(applied, std::vector<QString>{"fftSize=9"});
    EXPECT_EQ(log.count("fft_size_changed slot 9 16384 9375.000000"), 1);
    for (const QVariant& bad : {QVariant(10), QVariant("x"), QVariant()})
        EXPECT_FALSE(settings.set("fftSize", bad));
    EXPECT_FALSE(settings.set("timeRange", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(settings.set("noSuchKey", 1));
    EXPECT_EQ(settings.integer("fftSize"), 9);
    EXPECT_EQ(applied.size(), 1u);
}

// The dialog shows the values and changes them through the settings; it holds
// none of its own.
TEST_F(ViewSettingsTest, TheDialogFollowsTheSettingsBothWays) {
    QAction hold("Hold reference");
    settings.add_actions("Reference:", "reference", {&hold});
    settings.set("fftSize", 4);
    QDialog* dialog = settings.dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Test settings");
    EXPECT_EQ(settings.dialog(), dialog);

    auto* combo = dialog->findChild<QComboBox*>("comboBox_fftsize");
    auto* min = dialog->findChild<QSpinBox*>("spinBox_specmin");
    auto* range = dialog->findChild<QDoubleSpinBox*>("doubleSpinBox_timerange");
    auto* labels = dialog->findChild<QCheckBox*>("showFreqLabels");
    ASSERT_TRUE(combo && min && range && labels);
    EXPECT_EQ(combo->currentIndex(), 4);
    EXPECT_FALSE(min->keyboardTracking());
    EXPECT_TRUE(range->keyboardTracking());

    applied.clear();
    combo->setCurrentIndex(2);
    min->setValue(-70);
    range->setValue(2.5);
    labels->setChecked(false);
    EXPECT_EQ(applied,
              (std::vector<QString>{"fftSize=2", "Min=-70", "timeRange=2.5", "showFreqLabels=false"}));
    EXPECT_EQ(settings.integer("Min"), -70);

    settings.set("Min", -30);
    EXPECT_EQ(min->value(), -30);
    EXPECT_EQ(applied.size(), 5u);  // shown, not applied a second time

    auto* button = dialog->findChild<QWidget*>("reference")->findChild<QPushButton*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Hold reference");
    delete dialog;
    EXPECT_NE(settings.dialog(), nullptr);  // built again when needed
}

}  // namespace
