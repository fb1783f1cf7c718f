#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>

#include "docks/widgetregistry.h"
#include "plotting/curve.h"
#include "testutil.h"
#include "viewqml.h"
#include "views/common/viewsettings.h"
#include "views/slm/soundlevelmeterwidget.h"

namespace vv = veltrane::views;
using veltrane::Array2D;
using Meter = vv::SoundLevelMeterWidget;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const double kInf = std::numeric_limits<double>::infinity();
// The mean square of a sine is half its peak squared: 3.01 dB below it.
const double kSineRms = 10.0 * std::log10(0.5);

// Blocks of a 1 kHz sine into the widget, phase-continuous, the same in
// each of `channels` rows, as the capture hands them over.
class Feeder {
public:
    explicit Feeder(Meter& widget) : m_widget(widget) {}

    void sine(double seconds, double peak_dbfs, int channels = 2, double hz = 1000.0) {
        const double a = std::pow(10.0, peak_dbfs / 20.0);
        const long long blocks = std::llround(seconds * kRate / kBlock);
        for (long long b = 0; b < blocks; ++b) {
            Array2D block(static_cast<std::size_t>(channels), kBlock);
            for (int k = 0; k < kBlock; ++k) {
                const double v =
                    a * std::sin(2 * std::numbers::pi * std::fmod(hz * double(m_n + k) / kRate, 1.0));
                for (int c = 0; c < channels; ++c)
                    block(static_cast<std::size_t>(c), static_cast<std::size_t>(k)) = v;
            }
            m_widget.handle_new_data(block);
            m_n += kBlock;
        }
        m_widget.canvasUpdate();
    }

private:
    Meter& m_widget;
    long long m_n = 0;
};

struct Row {
    double value;
    std::string unit;
};
// The export's rows by "quantity/channel".
std::map<std::string, Row> exported(const Meter& widget) {
    std::map<std::string, Row> rows;
    std::istringstream in(widget.export_csv());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "quantity,channel,value,unit");
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string part; std::getline(s, part, ',');)
            f.push_back(part);
        EXPECT_EQ(f.size(), 4u) << line;
        if (f.size() == 4)
            rows[f[0] + "/" + f[1]] = {std::stod(f[2]), f[3]};
    }
    return rows;
}

// The table's value of a quantity in channel 1 ("" when not shown).
QString table(const Meter& widget, const QString& name, const char* channel = "ch1") {
    for (const QVariant& row : widget.meter_data()->rows()) {
        const QVariantMap map = row.toMap();
        if (map["name"].toString() == name)
            return map[channel].toString();
    }
    return {};
}

}  // namespace

// A 1 kHz sine at -20 dB FS peak: A and C weight 1 kHz by 0 dB, so every
// mean-square level reads -23.01 dB FS, the peaks -20 dB FS, and LAE adds
// 10 lg of the seconds measured. The read-outs, the table and the export
// agree; every unit is dB FS. The measurement starts after the onset, whose
// transient through the weighting filters overshoots the steady peak.
TEST(SoundLevelMeter, SineReadsItsLevelInDbFs) {
    Meter widget(nullptr);
    Feeder feed(widget);
    feed.sine(1.0, -20.0);
    widget.reset();
    feed.sine(4.0, -20.0);
    const double level = -20.0 + kSineRms;
    const double measured = 4.0;  // 375 whole blocks

    const auto rows = exported(widget);
    EXPECT_EQ(rows.size(), 2u * Meter::kQuantities);
    for (const char* ch : {"1", "2"}) {
        SCOPED_TRACE(ch);
        const std::string c = std::string("/") + ch;
        EXPECT_NEAR(rows.at("LAeq" + c).value, level, 0.05);
        EXPECT_NEAR(rows.at("LCeq" + c).value, level, 0.05);
        EXPECT_NEAR(rows.at("LZeq" + c).value, level, 0.05);
        EXPECT_NEAR(rows.at("LAeq_1min" + c).value, level, 0.05);
        EXPECT_NEAR(rows.at("LAF" + c).value, level, 0.1);
        // S still 0.08 dB short of a step after four time constants.
        EXPECT_NEAR(rows.at("LAS" + c).value, level, 0.15);
        EXPECT_NEAR(rows.at("LCpeak" + c).value, -20.0, 0.1);
        EXPECT_NEAR(rows.at("LAE" + c).value, level + 10 * std::log10(measured), 0.05);
        // Steady: every statistical level is the level, to a class.
        for (const char* l : {"L1", "L10", "L50", "L90", "L95"})
            EXPECT_NEAR(rows.at(l + c).value, level, 0.15) << l;
    }
    for (const auto& [quantity, row] : rows)
        EXPECT_EQ(row.unit, "dB FS") << quantity;

    const vv::SoundLevelMeterViewModel& model = *widget.meter_data();
    EXPECT_EQ(model.main_name(), "LAeq");
    EXPECT_EQ(model.main_values(), QStringList({"-23.0", "-23.0"}));
    EXPECT_EQ(model.unit(), "dB FS");
    EXPECT_EQ(model.channels(), 2);
    EXPECT_EQ(model.elapsed(), "0:00:04");
    EXPECT_EQ(table(widget, "LAeq,1min"), "-23.0");
    EXPECT_EQ(table(widget, "LAF", "ch2"), "-23.0");
    EXPECT_FALSE(model.overload());

    const veltrane::docks::ExportInfo info = widget.export_info();
    const std::map<QString, QJsonValue> facts(info.begin(), info.end());
    EXPECT_EQ(info.front().second.toString(), "Sound Level Meter");
    EXPECT_EQ(facts.at("standard").toString(), "IEC 61672-1 (class 1 weightings)");
    EXPECT_EQ(facts.at("level_reference").toString(), "dB FS");
    EXPECT_EQ(facts.at("leq_interval_s").toDouble(), 60.0);
    EXPECT_NEAR(facts.at("elapsed_s").toDouble(), measured, 1e-9);
}

// Before anything is measured every value reads "--"; one channel shows one
// read-out, and its export has no second channel.
TEST(SoundLevelMeter, NothingMeasuredAndOneChannel) {
    Meter widget(nullptr);
    widget.canvasUpdate();
    EXPECT_EQ(widget.meter_data()->main_values(), QStringList({"--"}));
    EXPECT_EQ(table(widget, "LAF"), "--");
    EXPECT_EQ(widget.export_csv(), "quantity,channel,value,unit\n");

    Feeder feed(widget);
    feed.sine(1.0, -30.0, 1);
    EXPECT_EQ(widget.meter_data()->channels(), 1);
    EXPECT_EQ(widget.meter_data()->main_values().size(), 1);
    const auto rows = exported(widget);
    EXPECT_EQ(rows.size(), std::size_t(Meter::kQuantities));
    EXPECT_NEAR(rows.at("LAeq/1").value, -30.0 + kSineRms, 0.05);
}

// Paused time is not measured: a loud passage while paused changes neither
// the Leq, nor the maximum, nor the elapsed time.
TEST(SoundLevelMeter, PausedTimeIsNotMeasured) {
    Meter widget(nullptr);
    Feeder feed(widget);
    feed.sine(2.0, -20.0);
    widget.pause();
    feed.sine(2.0, -3.0);
    widget.restart();
    feed.sine(2.0, -20.0);
    const auto rows = exported(widget);
    EXPECT_NEAR(rows.at("LAeq/1").value, -20.0 + kSineRms, 0.05);
    EXPECT_LT(rows.at("LAFmax/1").value, -22.9);
    EXPECT_NEAR(widget.analysis().elapsed_seconds(), 4.0, 0.02);
    EXPECT_EQ(widget.meter_data()->elapsed(), "0:00:04");
}

// A full-scale sine sets the overload warning; it holds through quiet
// sound until a reset (the menu's action, the view's button), which also
// starts the measurement and the strip anew.
TEST(SoundLevelMeter, OverloadLatchesUntilReset) {
    Meter widget(nullptr);
    const QList<QAction*> actions = widget.actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[3]->text(), "Calibrate…");
    EXPECT_EQ(actions[0]->text(), "Reset");
    Feeder feed(widget);
    const vv::SoundLevelMeterViewModel& model = *widget.meter_data();

    feed.sine(1.0, -0.5);
    EXPECT_FALSE(model.overload());
    feed.sine(0.5, 0.0);
    EXPECT_TRUE(model.overload());
    feed.sine(2.0, -40.0);
    EXPECT_TRUE(model.overload());
    EXPECT_EQ(widget.export_info().back().second.toBool(), true);

    actions[0]->trigger();
    EXPECT_FALSE(model.overload());
    EXPECT_EQ(model.elapsed(), "0:00:00");
    EXPECT_EQ(model.note(), "Measurement restarted: reset");
    EXPECT_TRUE(widget.strip_laf(0).empty());
    EXPECT_EQ(exported(widget).at("LAFmax/1").value, -kInf);
    feed.sine(1.0, -40.0);
    EXPECT_FALSE(model.overload());
    EXPECT_NEAR(exported(widget).at("LAeq/1").value, -40.0 + kSineRms, 0.05);

    feed.sine(0.5, 0.0);
    EXPECT_TRUE(model.overload());
    widget.meter_data()->reset();
    EXPECT_FALSE(model.overload());
}

// The settings reach what is shown: the main quantity, the interval's
// name and length, the table's rows, the strip's span.
TEST(SoundLevelMeter, SettingsChangeWhatIsShown) {
    Meter widget(nullptr);
    Feeder feed(widget);
    feed.sine(1.0, -20.0);
    widget.reset();
    feed.sine(1.0, -20.0);
    const vv::SoundLevelMeterViewModel& model = *widget.meter_data();
    // The defaults: LAeq large, the others in the table.
    QStringList names;
    for (const QVariant& row : model.rows())
        names << row.toMap()["name"].toString();
    EXPECT_EQ(names,
              QStringList({"LAF", "LAFmax", "LAFmin", "LCpeak", "LAeq,1min", "LAE", "L10", "L50", "L90"}));

    ASSERT_TRUE(widget.settings().set("mainReadout", Meter::LCpeak));
    EXPECT_EQ(model.main_name(), "LCpeak");
    EXPECT_EQ(model.main_values().front(), "-20.0");
    // The main quantity leaves the table; LAeq joins it where it is shown.
    EXPECT_EQ(table(widget, "LCpeak"), "");
    EXPECT_EQ(table(widget, "LAeq"), "");
    widget.settings().set("showLAeq", true);
    EXPECT_EQ(table(widget, "LAeq"), "-23.0");
    widget.settings().set("showLAF", false);
    EXPECT_EQ(table(widget, "LAF"), "");

    widget.settings().set("leqInterval", 0);
    EXPECT_EQ(widget.analysis().interval(), 0);
    EXPECT_EQ(table(widget, "LAeq,1s"), "-23.0");
    EXPECT_EQ(widget.export_info()[5].second.toDouble(), 1.0);

    widget.settings().set("stripMinutes", 1);
    EXPECT_EQ(widget.meter_data()->horizontal_axis()->coordinate_transform()->coord_min(), -1.0);
}

// The strip: LAF and the running LAeq every 100 ms, the newest at the right
// edge, on -100 ... 0 dB FS from the top; the oldest leave the left edge
// past the chosen minutes.
TEST(SoundLevelMeter, StripDrawsLafAndRunningLeq) {
    Meter widget(nullptr);
    widget.settings().set("stripMinutes", 1);
    Feeder feed(widget);
    feed.sine(30.0, -20.0, 1);
    EXPECT_EQ(widget.strip_laf(0).size(), 300u);
    const auto& items = widget.meter_data()->plotItems();
    const auto* laf = qobject_cast<veltrane::plotting::Curve*>(items[0]);
    const auto* leq = qobject_cast<veltrane::plotting::Curve*>(items[1]);
    const auto* laf2 = qobject_cast<veltrane::plotting::Curve*>(items[2]);
    ASSERT_TRUE(laf && leq && laf2);
    EXPECT_EQ(laf->name(), "LAF");
    EXPECT_EQ(leq->name(), "LAeq");
    EXPECT_EQ(laf2->name(), "");
    EXPECT_TRUE(laf2->x_array().empty());
    ASSERT_EQ(laf->x_array().size(), 300u);
    EXPECT_DOUBLE_EQ(laf->x_array().back(), 1.0);
    EXPECT_NEAR(laf->x_array().front(), 1.0 - 299.0 / 600.0, 1e-9);
    EXPECT_NEAR(laf->y_array().back(), 0.2301, 0.001);
    EXPECT_NEAR(leq->y_array().back(), 0.2301, 0.001);

    feed.sine(60.0, -20.0, 1);
    EXPECT_EQ(laf->x_array().size(), 600u);
    EXPECT_NEAR(laf->x_array().front(), 1.0 / 600.0, 1e-9);
}

// A new channel count starts the measurement anew and says so.
TEST(SoundLevelMeter, ChannelCountChangeRestarts) {
    Meter widget(nullptr);
    Feeder feed(widget);
    feed.sine(2.0, -20.0, 1);
    EXPECT_EQ(widget.meter_data()->note(), "");
    feed.sine(1.0, -20.0, 2);
    EXPECT_EQ(widget.meter_data()->note(), "Measurement restarted: channel count changed");
    EXPECT_NEAR(widget.analysis().elapsed_seconds(), 1.0, 0.02);
    EXPECT_EQ(widget.strip_laf(1).size(), 10u);
}

// A stored value out of range, of the wrong type or not finite keeps the
// default; a valid one is applied and reaches the analysis.
TEST(SoundLevelMeter, RestoredSettingsAreGuarded) {
    struct Case {
        const char* key;
        QVariant stored;
        QVariant expected;
    } const cases[] = {
        {"mainReadout", Meter::LCpeak, Meter::LCpeak},
        {"mainReadout", Meter::kQuantities, Meter::LAeq},
        {"mainReadout", QString("loud"), Meter::LAeq},
        {"leqInterval", 4, 4},
        {"leqInterval", 5, 2},
        {"leqInterval", -1, 2},
        {"stripMinutes", 60, 60},
        {"stripMinutes", 0, 10},
        {"stripMinutes", 61, 10},
        {"logInterval", 0.1, 0.1},
        {"logInterval", 0.05, 1.0},
        {"logInterval", std::nan(""), 1.0},
        {"logInterval", 61.0, 1.0},
        {"showLAS", true, true},
        {"showL90", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.stored.toString().toStdString());
        Meter widget(nullptr);
        veltrane::RememberedSettings settings;
        settings.setValue(c.key, c.stored);
        widget.restoreState(settings);
        EXPECT_EQ(widget.settings().value(c.key), c.expected);
    }
    Meter widget(nullptr);
    veltrane::RememberedSettings settings;
    settings.setValue("leqInterval", 1);
    settings.setValue("mainReadout", Meter::LAeqInterval);
    widget.restoreState(settings);
    EXPECT_EQ(widget.analysis().interval(), 1);
    EXPECT_EQ(widget.meter_data()->main_name(), "LAeq,10s");
}

class SoundLevelMeterSettingsFile : public veltrane::test::SettingsFixture {};

// The settings and the log folder survive the settings file; a folder
// stored blank or as a number keeps the default.
TEST_F(SoundLevelMeterSettingsFile, SettingsAndLogFolderSurviveTheFile) {
    const QString defaultFolder = Meter(nullptr).log_folder();
    EXPECT_TRUE(defaultFolder.endsWith("/Veltrane"));
    {
        Meter widget(nullptr);
        widget.settings().set("mainReadout", Meter::LAF);
        widget.settings().set("leqInterval", 3);
        widget.settings().set("logInterval", 0.5);
        widget.settings().set("showL95", true);
        widget.set_log_folder(settingsDir() + "/logs");
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        veltrane::QSettingsStore store(file);
        widget.saveState(store);
        file.endGroup();
        file.sync();
    }
    QSettings file("Veltrane", "Veltrane");
    file.beginGroup("Dock 1");
    veltrane::QSettingsStore store(file);
    Meter widget(nullptr);
    widget.restoreState(store);
    EXPECT_EQ(widget.settings().integer("mainReadout"), Meter::LAF);
    EXPECT_EQ(widget.analysis().interval(), 3);
    EXPECT_EQ(widget.settings().real("logInterval"), 0.5);
    EXPECT_TRUE(widget.settings().flag("showL95"));
    EXPECT_EQ(widget.log_folder(), settingsDir() + "/logs");

    for (const QVariant& bad : {QVariant(QString("  ")), QVariant(42)}) {
        veltrane::RememberedSettings settings;
        settings.setValue("logFolder", bad);
        Meter fresh(nullptr);
        fresh.restoreState(settings);
        EXPECT_EQ(fresh.log_folder(), defaultFolder);
    }
}

// The log: a header of the chosen quantities per channel and one row per
// interval of measured sound (paused time is not), with the values the
// meter reads.
TEST(SoundLevelMeter, LogWritesOneRowPerInterval) {
    QTemporaryDir dir;
    Meter widget(nullptr);
    widget.set_log_folder(dir.filePath("logs"));
    widget.settings().set("logInterval", 0.5);
    Feeder feed(widget);
    feed.sine(1.0, -20.0);
    widget.reset();
    QAction* log = widget.actions().at(1);
    EXPECT_EQ(log->text(), "Log to file");
    log->trigger();
    ASSERT_TRUE(widget.logging()) << widget.meter_data()->log_message().toStdString();
    EXPECT_TRUE(log->isChecked());
    EXPECT_TRUE(widget.meter_data()->log_message().startsWith("Logging to "));
    feed.sine(2.0, -20.0);
    widget.pause();
    feed.sine(2.0, -20.0);
    widget.restart();
    log->trigger();
    EXPECT_FALSE(widget.logging());

    const QString path = widget.log_file();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("soundlevel-"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir.filePath("logs")).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 4);
    const QStringList header = lines[0].split(',');
    const QStringList quantities = {"LAeq",      "LAF", "LAFmax", "LAFmin", "LCpeak",
                                    "LAeq_1min", "LAE", "L10",    "L50",    "L90"};
    ASSERT_EQ(header.size(), 2 + 2 * quantities.size());
    EXPECT_EQ(header[0], "time");
    EXPECT_EQ(header[1], "elapsed_s");
    for (int c = 0; c < 2; ++c)
        for (int q = 0; q < quantities.size(); ++q)
            EXPECT_EQ(header[2 + c * quantities.size() + q], quantities[q] + QString("_ch%1").arg(c + 1));
    for (int i = 1; i <= 4; ++i) {
        const QStringList f = lines[i].split(',');
        ASSERT_EQ(f.size(), header.size());
        EXPECT_NEAR(f[1].toDouble(), 0.5 * i, 0.011) << i;
        EXPECT_NEAR(f[2].toDouble(), -20.0 + kSineRms, 0.05);
        EXPECT_NEAR(f[2 + quantities.size()].toDouble(), -20.0 + kSineRms, 0.05);
        EXPECT_NEAR(f[2 + quantities.indexOf("LCpeak")].toDouble(), -20.0, 0.1);
    }
}

// A log that cannot start (its folder lies under a file) says why in the
// view and stays off; the meter goes on measuring.
TEST(SoundLevelMeter, LogFailureShowsAndMeasuringGoesOn) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Meter widget(nullptr);
    widget.set_log_folder(dir.filePath("file/logs"));
    Feeder feed(widget);
    feed.sine(1.0, -20.0);
    widget.meter_data()->toggle_logging();
    EXPECT_FALSE(widget.logging());
    EXPECT_FALSE(widget.actions().at(1)->isChecked());
    const vv::SoundLevelMeterViewModel& model = *widget.meter_data();
    EXPECT_TRUE(model.log_failed());
    EXPECT_TRUE(model.log_message().startsWith("Log failed: ")) << model.log_message().toStdString();
    feed.sine(1.0, -20.0);
    EXPECT_EQ(model.elapsed(), "0:00:02");
}

TEST(SoundLevelMeterView, RegisteredAsNineWithItsViewFile) {
    veltrane::test::register_view_types();
    const auto& entry = veltrane::docks::getWidgetById(9);
    ASSERT_EQ(entry.Id, 9);
    EXPECT_EQ(entry.Name, "Sound Level Meter");
    ASSERT_TRUE(entry.factory);
    std::unique_ptr<veltrane::docks::AudioWidget> widget(entry.factory(nullptr));
    auto* meter = qobject_cast<Meter*>(widget.get());
    ASSERT_TRUE(meter);
    EXPECT_EQ(widget->qml_file_name(), "SoundLevelMeter.qml");
    EXPECT_TRUE(widget->exports_data());
    EXPECT_EQ(meter->settings().title(), "Sound level meter settings");
}
