#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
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
#include "views/loudness/loudnesswidget.h"

namespace vv = veltrane::views;
using veltrane::Array2D;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const double kInf = std::numeric_limits<double>::infinity();
// 0.1 LU, and the rounding of a text that shows tenths.
constexpr double kShownTenth = 0.1 + 1e-9;

double amplitude(double dbfs) {
    return std::pow(10.0, dbfs / 20.0);
}

// Blocks of a sine into the widget, phase-continuous: `channels` rows (the
// same sine on each), as the capture hands them over.
class Feeder {
public:
    explicit Feeder(vv::LoudnessWidget& widget) : m_widget(widget) {}

    void sine(double seconds, double peak_dbfs, int channels = 2, double hz = 1000.0, double phase = 0.0) {
        const double a = amplitude(peak_dbfs);
        const long long blocks = std::llround(seconds * kRate / kBlock);
        for (long long b = 0; b < blocks; ++b) {
            Array2D block(static_cast<std::size_t>(channels), kBlock);
            for (int k = 0; k < kBlock; ++k) {
                const double v =
                    a * std::sin(2 * std::numbers::pi * std::fmod(hz * double(m_n + k) / kRate, 1.0) + phase);
                for (int c = 0; c < channels; ++c)
                    block(static_cast<std::size_t>(c), static_cast<std::size_t>(k)) = v;
            }
            m_widget.handle_new_data(block);
            m_n += kBlock;
        }
        m_widget.canvasUpdate();
    }

private:
    vv::LoudnessWidget& m_widget;
    long long m_n = 0;
};

// The export's rows by quantity: value and unit.
std::map<std::string, std::pair<double, std::string>> exported(const vv::LoudnessWidget& widget) {
    std::map<std::string, std::pair<double, std::string>> rows;
    std::istringstream in(widget.export_csv());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "quantity,value,unit");
    while (std::getline(in, line)) {
        const auto a = line.find(','), b = line.rfind(',');
        rows[line.substr(0, a)] = {std::stod(line.substr(a + 1, b - a - 1)), line.substr(b + 1)};
    }
    return rows;
}

double number(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : std::nan("");
}

}  // namespace

// A 1 kHz sine at -23 dB FS (peak) in both channels is the reference level
// of -23 LUFS: BS.1770's -0.691 dB offset and the K-weighting's +0.69 dB at
// 1 kHz cancel, and two channels add 3 dB to the -26 dB mean square. The
// read-outs, the export and the peaks agree.
TEST(Loudness, StereoReferenceSineReadsMinus23) {
    vv::LoudnessWidget widget(nullptr);
    Feeder feed(widget);
    feed.sine(10.0, -23.0);

    const auto rows = exported(widget);
    EXPECT_NEAR(rows.at("integrated").first, -23.0, 0.1);
    EXPECT_NEAR(rows.at("momentary").first, -23.0, 0.1);
    EXPECT_NEAR(rows.at("short_term").first, -23.0, 0.1);
    EXPECT_NEAR(rows.at("max_momentary").first, -23.0, 0.1);
    EXPECT_NEAR(rows.at("max_short_term").first, -23.0, 0.1);
    EXPECT_NEAR(rows.at("loudness_range").first, 0.0, 0.1);
    for (const char* peak : {"true_peak_ch1", "true_peak_ch2", "sample_peak_ch1", "sample_peak_ch2"})
        EXPECT_NEAR(rows.at(peak).first, -23.0, 0.1) << peak;
    EXPECT_NEAR(rows.at("programme_time").first, 10.0, 0.02);

    const std::pair<const char*, const char*> units[] = {
        {"momentary", "LUFS"},       {"short_term", "LUFS"},    {"integrated", "LUFS"},
        {"loudness_range", "LU"},    {"max_momentary", "LUFS"}, {"max_short_term", "LUFS"},
        {"true_peak_ch1", "dBTP"},   {"true_peak_ch2", "dBTP"}, {"sample_peak_ch1", "dBFS"},
        {"sample_peak_ch2", "dBFS"}, {"programme_time", "s"},
    };
    EXPECT_EQ(rows.size(), std::size(units));
    for (const auto& [quantity, unit] : units)
        EXPECT_EQ(rows.at(quantity).second, unit) << quantity;

    const vv::LoudnessViewModel& model = *widget.loudness_data();
    // The integrated loudness comes from 0.1 LU histogram bins (-22.95 here),
    // shown to a tenth: within 0.1 LU.
    EXPECT_NEAR(number(model.integrated()), -23.0, kShownTenth);
    EXPECT_EQ(model.momentary(), "-23.0");
    EXPECT_EQ(model.unit(), "LUFS");
    EXPECT_EQ(model.true_peak(), "-23.0");
    EXPECT_EQ(model.programme_time(), "0:00:10");

    const veltrane::docks::ExportInfo info = widget.export_info();
    const std::map<QString, QJsonValue> facts(info.begin(), info.end());
    EXPECT_EQ(info.front().second.toString(), "Loudness");
    EXPECT_EQ(facts.at("standard").toString(), "ITU-R BS.1770-4 / EBU R128");
    EXPECT_EQ(facts.at("channel_mode").toString(), "stereo (left, right)");
    EXPECT_EQ(facts.at("target_lufs").toDouble(), -23.0);
    EXPECT_EQ(facts.at("tolerance_lu").toDouble(), 0.5);
}

// Nothing measured yet: every loudness reads "--" (and -inf in the export),
// the second channel of a mono input has no peak.
TEST(Loudness, QuantitiesWithoutEnoughProgrammeHaveNoValue) {
    vv::LoudnessWidget widget(nullptr);
    widget.canvasUpdate();
    EXPECT_EQ(widget.loudness_data()->integrated(), "--");
    EXPECT_EQ(widget.loudness_data()->integrated_state(), "");
    Feeder feed(widget);
    feed.sine(1.0, -20.0, 1);
    const auto rows = exported(widget);
    EXPECT_EQ(rows.at("short_term").first, -kInf);
    EXPECT_EQ(rows.at("true_peak_ch2").first, -kInf);
    EXPECT_TRUE(std::isfinite(rows.at("momentary").first));
    EXPECT_EQ(widget.loudness_data()->short_term(), "--");
    EXPECT_EQ(widget.loudness_data()->range(), "--");
}

// The state of each read-out against the preset's target and the tolerance,
// to the tenth of an LU shown.
TEST(Loudness, ReadoutsAreColouredAgainstTheTarget) {
    struct Case {
        double level;  // LUFS: the stereo sine's peak in dB FS
        int preset;
        double custom_target;
        double tolerance;
        const char* state;
    } const cases[] = {
        {-23.0, vv::LoudnessWidget::EbuR128, 0, 0.5, "within"},
        {-22.6, vv::LoudnessWidget::EbuR128, 0, 0.5, "within"},
        {-22.3, vv::LoudnessWidget::EbuR128, 0, 0.5, "above"},
        {-23.7, vv::LoudnessWidget::EbuR128, 0, 0.5, "below"},
        {-23.7, vv::LoudnessWidget::EbuR128, 0, 1.0, "within"},
        {-24.0, vv::LoudnessWidget::AtscA85, 0, 0.5, "within"},
        {-23.0, vv::LoudnessWidget::AtscA85, 0, 0.5, "above"},
        {-14.0, vv::LoudnessWidget::Streaming, 0, 0.5, "within"},
        {-23.0, vv::LoudnessWidget::Streaming, 0, 0.5, "below"},
        {-16.3, vv::LoudnessWidget::Custom, -16.0, 0.5, "within"},
        {-15.0, vv::LoudnessWidget::Custom, -16.0, 0.5, "above"},
        {-23.0, vv::LoudnessWidget::Custom, -16.0, 0.5, "below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.level << " LUFS, preset " << c.preset << ", tolerance " << c.tolerance);
        vv::LoudnessWidget widget(nullptr);
        ASSERT_TRUE(widget.settings().set("preset", c.preset));
        widget.settings().set("customTarget", c.custom_target);
        widget.settings().set("tolerance", c.tolerance);
        Feeder feed(widget);
        feed.sine(3.5, c.level);
        const vv::LoudnessViewModel& model = *widget.loudness_data();
        EXPECT_EQ(model.integrated_state(), c.state);
        EXPECT_EQ(model.short_term_state(), c.state);
        EXPECT_EQ(model.momentary_state(), c.state);
    }
}

// A sine at a quarter of the sampling rate, sampled 45 degrees off its
// crests: its samples peak 3 dB below the waveform. The warning follows the
// true peak and holds through quieter programme and a raised limit until a
// reset.
TEST(Loudness, TruePeakOverLatchesUntilReset) {
    vv::LoudnessWidget widget(nullptr);
    Feeder feed(widget);
    feed.sine(1.0, -0.5, 2, kRate / 4, std::numbers::pi / 4);
    const auto rows = exported(widget);
    EXPECT_LT(rows.at("sample_peak_ch1").first, -3.0);
    EXPECT_NEAR(rows.at("true_peak_ch1").first, -0.5, 0.3);
    EXPECT_TRUE(widget.loudness_data()->true_peak_over());

    feed.sine(2.0, -30.0);
    widget.settings().set("preset", vv::LoudnessWidget::Custom);
    widget.settings().set("customMaxTruePeak", 0.0);
    widget.canvasUpdate();
    EXPECT_TRUE(widget.loudness_data()->true_peak_over());

    widget.actions().at(0)->trigger();
    feed.sine(1.0, -30.0);
    EXPECT_FALSE(widget.loudness_data()->true_peak_over());

    // Samples at -3.5 dB FS are not over a -3 dBTP limit; the true peak is.
    widget.settings().set("customMaxTruePeak", -3.0);
    feed.sine(1.0, -0.5, 2, kRate / 4, std::numbers::pi / 4);
    EXPECT_TRUE(widget.loudness_data()->true_peak_over());
}

// Relative to the target the read-outs are differences in LU; the bar
// meter's range is -18 ... +9 or -36 ... +18 LU around the target.
TEST(Loudness, ScalesAndRanges) {
    vv::LoudnessWidget widget(nullptr);
    Feeder feed(widget);
    feed.sine(3.5, -20.0);
    const vv::LoudnessViewModel& model = *widget.loudness_data();
    struct Case {
        int scale, range;
        double integrated;
        const char* unit;
        double lo, hi;
    } const cases[] = {
        {vv::LoudnessWidget::Absolute, vv::LoudnessWidget::Ebu9, -20.0, "LUFS", -41, -14},
        {vv::LoudnessWidget::Absolute, vv::LoudnessWidget::Ebu18, -20.0, "LUFS", -59, -5},
        {vv::LoudnessWidget::Relative, vv::LoudnessWidget::Ebu9, 3.0, "LU", -18, 9},
        {vv::LoudnessWidget::Relative, vv::LoudnessWidget::Ebu18, 3.0, "LU", -36, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.range);
        widget.settings().set("scale", c.scale);
        widget.settings().set("scaleRange", c.range);
        EXPECT_NEAR(number(model.integrated()), c.integrated, kShownTenth);
        EXPECT_EQ(model.short_term().startsWith('+'), c.integrated > 0);
        EXPECT_EQ(model.unit(), c.unit);
        EXPECT_EQ(model.bar_min(), c.lo);
        EXPECT_EQ(model.bar_max(), c.hi);
        const double momentary = number(model.momentary());
        EXPECT_NEAR(model.bar_level(), (momentary - c.lo) / (c.hi - c.lo), 0.005);
        EXPECT_NEAR(model.bar_target(), ((c.unit == std::string("LU") ? 0 : -23) - c.lo) / (c.hi - c.lo),
                    1e-9);
        // The history strip shares the range.
        EXPECT_EQ(widget.loudness_data()->vertical_axis()->coordinate_transform()->coord_min(), c.lo);
        EXPECT_EQ(widget.loudness_data()->vertical_axis()->coordinate_transform()->coord_max(), c.hi);
    }
    // The target is 0 LU; a custom target moves it.
    widget.settings().set("preset", vv::LoudnessWidget::Custom);
    widget.settings().set("customTarget", -18.0);
    EXPECT_NEAR(number(model.integrated()), -2.0, kShownTenth);
    EXPECT_EQ(model.integrated_state(), "below");
}

// One channel at -20 dB FS (peak): as one channel it reads -23.0 LUFS
// (-20 - 3.01 + 0.69 - 0.691); as dual mono 3 dB more. Switching restarts the
// measurement with a note.
TEST(Loudness, DualMonoCountsOneChannelTwice) {
    vv::LoudnessWidget widget(nullptr);
    Feeder feed(widget);
    feed.sine(5.0, -20.0, 1);
    EXPECT_NEAR(exported(widget).at("integrated").first, -23.0, 0.1);
    EXPECT_EQ(widget.loudness_data()->note(), "");

    widget.settings().set("dualMono", true);
    EXPECT_EQ(widget.loudness_data()->note(), "Measurement restarted: channel mode changed");
    EXPECT_EQ(widget.analysis().programme_seconds(), 0.0);
    feed.sine(5.0, -20.0, 1);
    EXPECT_NEAR(exported(widget).at("integrated").first, -20.0, 0.1);
    EXPECT_NEAR(exported(widget).at("short_term").first, -20.0, 0.05);
    EXPECT_NEAR(exported(widget).at("programme_time").first, 5.0, 0.02);
    EXPECT_EQ(widget.export_info()[2].second.toString(), "dual mono");
}

// Paused time is not programme: a loud passage while paused neither
// counts for the integrated loudness nor for the programme time.
TEST(Loudness, PausedTimeIsNotMeasured) {
    vv::LoudnessWidget widget(nullptr);
    Feeder feed(widget);
    feed.sine(5.0, -23.0);
    widget.pause();
    feed.sine(5.0, -5.0);
    widget.restart();
    feed.sine(5.0, -23.0);
    const auto rows = exported(widget);
    EXPECT_NEAR(rows.at("integrated").first, -23.0, 0.1);
    EXPECT_NEAR(rows.at("max_momentary").first, -23.0, 0.1);
    EXPECT_NEAR(rows.at("programme_time").first, 10.0, 0.02);
}

// A reset (the action, the view's button) and a new channel count start the
// measurement anew, with a note saying why; the history goes with it.
TEST(Loudness, ResetAndChannelCountRestartTheMeasurement) {
    vv::LoudnessWidget widget(nullptr);
    const QList<QAction*> actions = widget.actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions[0]->text(), "Reset");

    Feeder feed(widget);
    feed.sine(4.0, -10.0);
    EXPECT_EQ(widget.history().size(), 8u);
    actions[0]->trigger();
    widget.canvasUpdate();
    EXPECT_EQ(widget.loudness_data()->note(), "Measurement restarted: reset");
    EXPECT_EQ(widget.loudness_data()->programme_time(), "0:00:00");
    EXPECT_TRUE(widget.history().empty());
    EXPECT_EQ(exported(widget).at("max_momentary").first, -kInf);

    feed.sine(4.0, -23.0);
    widget.loudness_data()->clear_note();
    feed.sine(2.0, -23.0, 1);
    EXPECT_EQ(widget.loudness_data()->note(), "Measurement restarted: channel count changed");
    EXPECT_EQ(widget.analysis().channels(), 1);
    EXPECT_NEAR(exported(widget).at("programme_time").first, 2.0, 0.02);
    EXPECT_EQ(widget.history().size(), 4u);

    widget.loudness_data()->clear_note();
    widget.loudness_data()->reset();
    EXPECT_EQ(widget.loudness_data()->note(), "Measurement restarted: reset");
}

// The history strip: one short-term value per half second, the newest at
// the right edge, on the vertical axis's range, over the chosen minutes.
TEST(Loudness, HistoryStripDrawsTheShortTermLoudness) {
    vv::LoudnessWidget widget(nullptr);
    widget.settings().set("historyMinutes", 1);
    Feeder feed(widget);
    feed.sine(30.0, -20.0);
    EXPECT_EQ(widget.loudness_data()->horizontal_axis()->coordinate_transform()->coord_min(), -1.0);
    const std::vector<double> history = widget.history();
    ASSERT_EQ(history.size(), 60u);
    // Before 3 s of programme there is no short-term value: not drawn.
    const auto* curve = qobject_cast<veltrane::plotting::Curve*>(widget.loudness_data()->plotItems()[0]);
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->x_array().size(), 60u - 5u);
    EXPECT_DOUBLE_EQ(curve->x_array().back(), 1.0);
    EXPECT_NEAR(curve->x_array().front(), 1.0 - 54.0 / 120.0, 1e-9);
    // -20 LUFS on -41 ... -14: 6/27 from the top.
    EXPECT_NEAR(curve->y_array().back(), 6.0 / 27.0, 0.005);

    // Past the shown minute, the oldest values leave the left edge.
    feed.sine(60.0, -20.0);
    EXPECT_EQ(curve->x_array().size(), 120u);
    EXPECT_NEAR(curve->x_array().front(), 1.0 / 120.0, 1e-9);
}

// A stored value out of range, of the wrong type or not finite keeps the
// default; a valid one is applied. Restoring before anything is measured
// shows no note.
TEST(Loudness, RestoredSettingsAreGuarded) {
    struct Case {
        const char* key;
        QVariant stored;
        QVariant expected;
    } const cases[] = {
        {"preset", 2, 2},
        {"preset", 4, 0},
        {"preset", QString("loud"), 0},
        {"customTarget", -16.0, -16.0},
        {"customTarget", 3.0, -23.0},
        {"customTarget", std::nan(""), -23.0},
        {"customMaxTruePeak", -2.0, -2.0},
        {"customMaxTruePeak", 1.0, -1.0},
        {"tolerance", 1.0, 1.0},
        {"tolerance", 0.0, 0.5},
        {"tolerance", kInf, 0.5},
        {"scale", 1, 1},
        {"scale", -1, 0},
        {"scaleRange", 1, 1},
        {"scaleRange", 2, 0},
        {"dualMono", true, true},
        {"historyMinutes", 60, 60},
        {"historyMinutes", 0, 10},
        {"historyMinutes", 61, 10},
        {"logInterval", 0.1, 0.1},
        {"logInterval", 0.05, 1.0},
        {"logInterval", 61.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.stored.toString().toStdString());
        vv::LoudnessWidget widget(nullptr);
        veltrane::RememberedSettings settings;
        settings.setValue(c.key, c.stored);
        widget.restoreState(settings);
        EXPECT_EQ(widget.settings().value(c.key), c.expected);
        EXPECT_EQ(widget.loudness_data()->note(), "");
    }
    // What a restored setting does reaches the measurement and the display.
    vv::LoudnessWidget widget(nullptr);
    veltrane::RememberedSettings settings;
    settings.setValue("dualMono", true);
    settings.setValue("preset", 3);
    settings.setValue("customTarget", -16.0);
    settings.setValue("historyMinutes", 5);
    widget.restoreState(settings);
    EXPECT_TRUE(widget.analysis().dual_mono());
    EXPECT_EQ(widget.target(), -16.0);
    EXPECT_EQ(widget.loudness_data()->horizontal_axis()->coordinate_transform()->coord_min(), -5.0);
}

class LoudnessSettingsFile : public veltrane::test::SettingsFixture {};

// Every setting and the log folder survive the settings file; a folder
// stored empty or as a number keeps the default.
TEST_F(LoudnessSettingsFile, SettingsAndLogFolderSurviveTheFile) {
    const QString defaultFolder = vv::LoudnessWidget(nullptr).log_folder();
    EXPECT_TRUE(defaultFolder.endsWith("/Veltrane"));
    {
        vv::LoudnessWidget widget(nullptr);
        widget.settings().set("preset", 3);
        widget.settings().set("customTarget", -18.5);
        widget.settings().set("tolerance", 1.0);
        widget.settings().set("scale", 1);
        widget.settings().set("logInterval", 0.5);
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
    vv::LoudnessWidget widget(nullptr);
    widget.restoreState(store);
    EXPECT_EQ(widget.target(), -18.5);
    EXPECT_EQ(widget.tolerance(), 1.0);
    EXPECT_EQ(widget.settings().real("logInterval"), 0.5);
    EXPECT_EQ(widget.log_folder(), settingsDir() + "/logs");

    for (const QVariant& bad : {QVariant(QString("  ")), QVariant(42)}) {
        veltrane::RememberedSettings settings;
        settings.setValue("logFolder", bad);
        vv::LoudnessWidget fresh(nullptr);
        fresh.restoreState(settings);
        EXPECT_EQ(fresh.log_folder(), defaultFolder);
    }
}

// The log writes one row per interval with the loudness so far: 4 s of the
// reference sine at 1 s rows give four rows, the last reading the reference.
TEST(Loudness, LogWritesARowPerInterval) {
    QTemporaryDir dir;
    vv::LoudnessWidget widget(nullptr);
    widget.set_log_folder(dir.filePath("logs"));
    ASSERT_TRUE(widget.set_logging(true));
    Feeder feed(widget);
    feed.sine(4.0, -23.0);
    widget.set_logging(false);
    EXPECT_FALSE(widget.logging());

    const QStringList files = QDir(dir.filePath("logs")).entryList({"loudness-*.csv"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(dir.filePath("logs/" + files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("time,elapsed_s,")) << lines[0].toStdString();
    const int rows = static_cast<int>(lines.size()) - 1;
    EXPECT_GE(rows, 3);
    EXPECT_LE(rows, 4);
    // time,elapsed_s,momentary,short_term,integrated,true_peak
    const QStringList last = lines.back().split(',');
    ASSERT_GE(last.size(), 5);
    EXPECT_NEAR(number(last[2]), -23.0, kShownTenth) << lines.back().toStdString();
    EXPECT_NEAR(number(last[4]), -23.0, kShownTenth) << lines.back().toStdString();
}

// A log that cannot start (its folder lies under a file) says why in the
// view and stays off; the meter goes on measuring.
TEST(Loudness, LogFailureShowsAndMeasuringGoesOn) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    vv::LoudnessWidget widget(nullptr);
    widget.set_log_folder(dir.filePath("file/logs"));
    Feeder feed(widget);
    feed.sine(1.0, -23.0);
    QAction* log = widget.actions().at(1);
    EXPECT_EQ(log->text(), "Log to file");
    log->trigger();
    EXPECT_FALSE(widget.logging());
    EXPECT_FALSE(log->isChecked());
    const vv::LoudnessViewModel& model = *widget.loudness_data();
    EXPECT_TRUE(model.log_failed());
    EXPECT_TRUE(model.log_message().startsWith("Log failed: ")) << model.log_message().toStdString();
    EXPECT_FALSE(model.logging());
    feed.sine(1.0, -23.0);
    EXPECT_EQ(model.programme_time(), "0:00:02");
}

TEST(LoudnessView, RegisteredAsTenWithItsViewFile) {
    veltrane::test::register_view_types();
    const auto& entry = veltrane::docks::getWidgetById(10);
    ASSERT_EQ(entry.Id, 10);
    EXPECT_EQ(entry.Name, "Loudness");
    ASSERT_TRUE(entry.factory);
    std::unique_ptr<veltrane::docks::AudioWidget> widget(entry.factory(nullptr));
    ASSERT_TRUE(qobject_cast<vv::LoudnessWidget*>(widget.get()));
    EXPECT_EQ(widget->qml_file_name(), "Loudness.qml");
    EXPECT_TRUE(widget->exports_data());
    EXPECT_EQ(qobject_cast<vv::LoudnessWidget*>(widget.get())->settings().title(), "Loudness settings");
}
