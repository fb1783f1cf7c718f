#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWidget>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/audiobuffer.h"
#include "audio/ringbuffer.h"
#include "core/constants.h"
#include "plotting/curve.h"
#include "scales/octave_scale.h"
#include "testutil.h"
#include "views/pitch/pitchtracker.h"
#include "views/pitch/pitchtracker_data.h"
#include "views/pitch/pitchtrackersettingsdialog.h"
#include "views/pitch/pitchtrackerwidget.h"

namespace vv = veltrane::views;
using veltrane::Array2D;

namespace {

constexpr double kBinHz = 48000.0 / 16384.0;  // 2.9296875 Hz
constexpr long long kFrame = 16384;
constexpr long long kHop = 4096;
constexpr long long kBlock = veltrane::FRAMES_PER_BUFFER;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A harmonic tone: every harmonic of f0 below 20 kHz, the h-th at a1 / h
// (a band-limited sawtooth). A pure sine is a poor test of a harmonic
// product: it has nothing at 2f and 3f.
struct Tone {
    double f0;
    double a1;
    double operator()(long long n) const {
        long double v = 0;
        for (int h = 1; h * f0 < 20000.0; ++h)
            v +=
                a1 / h * std::sin(2 * std::numbers::pi_v<long double> * h * f0 * n / veltrane::SAMPLING_RATE);
        return static_cast<double>(v);
    }
};

// Pushes whole blocks of `signal` into a history: straight into a ring, or
// through the shared history as the capture does.
class Feeder {
public:
    template <class History, class Signal>
    void push(History& history, long long frames, const Signal& signal) {
        for (long long done = 0; done < frames; done += kBlock) {
            Array2D block(1, kBlock);
            for (long long k = 0; k < kBlock; ++k)
                block(0, k) = signal(m_n + k);
            deliver(history, block);
            m_n += kBlock;
        }
    }

private:
    static void deliver(veltrane::audio::RingBuffer& ring, const Array2D& block) { ring.push(block, 0.0); }
    static void deliver(veltrane::audio::AudioBuffer& buffer, const Array2D& block) {
        buffer.handle_new_data(block, 0.0, false);
    }

    long long m_n = 0;
};

double silence(long long) {
    return 0.0;
}

// ---- the estimator

TEST(PitchTracker, HarmonicTonesReadTheBinOfTheirFundamental) {
    struct Case {
        double f0;
        double expected;
    } const cases[] = {
        {440.0, 150 * kBinHz},                             // 439.45 Hz
        {220.0, 75 * kBinHz},                              // 219.73 Hz
        {28 * kBinHz, 28 * kBinHz},     {1500.0, 1500.0},  // bin 512
        {1000 * kBinHz, 1000 * kBinHz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f0);
        veltrane::audio::RingBuffer ring;
        vv::PitchTracker tracker(&ring);
        Feeder feeder;
        feeder.push(ring, kFrame, Tone{c.f0, 0.3});
        ASSERT_TRUE(tracker.update());
        EXPECT_DOUBLE_EQ(tracker.get_latest_estimate(), c.expected);
    }
}

// The level of the chosen bin decides: a component of amplitude a on a bin
// centre reads 20 log10(a / 4) dB after the Hann window (gain 1/2, one side
// of the spectrum 1/2).
TEST(PitchTracker, LevelThreshold) {
    struct Case {
        double a1;
        double min_db;
        bool estimate;
    } const cases[] = {
        {4e-3, -70.0, true},    // -60 dB
        {4e-3, -55.0, false},   // -60 dB
        {4e-4, -70.0, false},   // -80 dB, under the default
        {4e-4, -85.0, true},    // -80 dB
        {8e-5, -100.0, true},   // -94 dB
        {4e-6, -100.0, false},  // -120 dB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a1 << " at " << c.min_db);
        veltrane::audio::RingBuffer ring;
        vv::PitchTracker tracker(&ring);
        tracker.set_min_db(c.min_db);
        Feeder feeder;
        feeder.push(ring, kFrame, Tone{150 * kBinHz, c.a1});
        ASSERT_TRUE(tracker.update());
        if (c.estimate)
            EXPECT_DOUBLE_EQ(tracker.get_latest_estimate(), 150 * kBinHz);
        else
            EXPECT_TRUE(std::isnan(tracker.get_latest_estimate()));
    }
}

TEST(PitchTracker, SilenceGivesNoEstimate) {
    veltrane::audio::RingBuffer ring;
    vv::PitchTracker tracker(&ring);
    Feeder feeder;
    feeder.push(ring, kFrame, silence);
    ASSERT_TRUE(tracker.update());
    EXPECT_TRUE(std::isnan(tracker.get_latest_estimate()));
    // Not a number in, no estimate out (and no crash).
    feeder.push(ring, kHop, [](long long) { return std::numeric_limits<double>::quiet_NaN(); });
    ASSERT_TRUE(tracker.update());
    EXPECT_TRUE(std::isnan(tracker.get_latest_estimate()));
}

// Analysis starts where the history stood when the tracker was attached: the
// first estimate once a whole frame has been written after it, then one per
// hop; a stall leaves several frames for one call.
TEST(PitchTracker, FramesFollowTheWriteCount) {
    veltrane::audio::RingBuffer ring;
    Feeder feeder;
    feeder.push(ring, 3 * kBlock, Tone{440.0, 0.3});  // before the tracker: never analysed
    vv::PitchTracker tracker(&ring);
    EXPECT_EQ(tracker.next_in_offset(), 3 * kBlock);
    EXPECT_GE(ring.buffer_length(), kFrame);

    std::vector<long long> estimatesAt;
    for (long long written = kBlock; written <= kFrame + 2 * kHop; written += kBlock) {
        feeder.push(ring, kBlock, Tone{440.0, 0.3});
        if (tracker.update())
            estimatesAt.push_back(written);
    }
    EXPECT_EQ(estimatesAt, (std::vector<long long>{kFrame, kFrame + kHop, kFrame + 2 * kHop}));
    EXPECT_EQ(tracker.out_offset(), 3);
    EXPECT_FALSE(tracker.update());

    feeder.push(ring, 3 * kHop, Tone{440.0, 0.3});
    ASSERT_TRUE(tracker.update());
    EXPECT_EQ(tracker.out_offset(), 6);
    EXPECT_EQ(tracker.next_in_offset(), 3 * kBlock + 6 * kHop);
}

// One estimate per hop of 85.3 ms, plus one; zeros before the first.
TEST(PitchTracker, EstimatesOfASpan) {
    veltrane::audio::RingBuffer ring;
    vv::PitchTracker tracker(&ring);
    EXPECT_EQ(tracker.get_estimates(30).size(), 352u);
    EXPECT_EQ(tracker.get_estimates(600).size(), 7032u);
    EXPECT_EQ(tracker.get_estimates(5).size(), 59u);
    EXPECT_EQ(tracker.get_latest_estimate(), 0.0);

    Feeder feeder;
    feeder.push(ring, kFrame, silence);
    feeder.push(ring, kHop, Tone{440.0, 0.3});
    tracker.update();
    feeder.push(ring, kFrame, Tone{440.0, 0.3});
    tracker.update();
    const std::vector<double> p = tracker.get_estimates(30);
    ASSERT_EQ(p.size(), 352u);
    const std::size_t total = static_cast<std::size_t>(tracker.out_offset());
    ASSERT_EQ(total, 6u);
    for (std::size_t i = 0; i + total < p.size(); ++i)
        ASSERT_EQ(p[i], 0.0) << i;
    EXPECT_TRUE(std::isnan(p[p.size() - total]));  // the silent frame
    EXPECT_DOUBLE_EQ(p.back(), 150 * kBinHz);
}

// ---- the view model

TEST(PitchTrackerData, Texts) {
    struct Case {
        double pitch;
        const char* text;
        const char* unit;
        const char* note;
    } const cases[] = {
        {150 * kBinHz, "439", "Hz", "A4"},  {187.5, "188", "Hz", "F\u266F3"},
        {562.5, "562", "Hz", "C\u266F5"},   {999.6, "1000", "Hz", "B5"},
        {1000.0, "1.00", "kHz", "B5"},      {1500.0, "1.50", "kHz", "F\u266F6"},
        {1005.0, "1.00", "kHz", "B5"},  // 1.005 is 1.00499999999999989...
        {7998.046875, "8.00", "kHz", "B8"}, {0.0, "--", "Hz", "--"},
        {kNaN, "--", "Hz", "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        vv::PitchTracker_Data data;
        data.set_pitch(c.pitch);
        EXPECT_EQ(data.pitch(), QString::fromUtf8(c.text));
        EXPECT_EQ(data.pitch_unit(), QString::fromUtf8(c.unit));
        EXPECT_EQ(data.note(), QString::fromUtf8(c.note));
        // The QML side reads the same texts.
        EXPECT_EQ(data.property("pitch").toString(), QString::fromUtf8(c.text));
    }
}

TEST(PitchTrackerData, EveryEstimateIsAnnounced) {
    vv::PitchTracker_Data data;
    EXPECT_EQ(data.pitch(), "--");
    QSignalSpy spy(&data, &vv::PitchTracker_Data::pitch_changed);
    data.set_pitch(440.0);
    data.set_pitch(440.0);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toDouble(), 440.0);
}

// ---- the widget

class PitchWidget : public ::testing::Test {
protected:
    void SetUp() override {
        widget.set_buffer(&buffer);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &widget,
                         &vv::PitchTrackerWidget::handle_new_data);
    }

    const std::vector<double>& y() const { return widget.curve()->y_array(); }

    veltrane::audio::AudioBuffer buffer;
    vv::PitchTrackerWidget widget{nullptr};
    Feeder feeder;
};

// The octave mapping of the plot, written out: 0 at the bottom (y = 1) for
// min_freq, 1 at the top for max_freq, clipped to the plot.
double expectedRow(double pitch, double lo, double hi) {
    const double s = (std::log2(pitch) - std::log2(lo)) / (std::log2(hi) - std::log2(lo));
    return std::clamp(1.0 - s, 0.0, 1.0);
}

TEST_F(PitchWidget, StartsAsAFlatLineOnTheBottomEdge) {
    const auto& x = widget.curve()->x_array();
    ASSERT_EQ(x.size(), 352u);
    EXPECT_EQ(x.front(), 0.0);
    EXPECT_EQ(x.back(), 1.0);
    EXPECT_NEAR(x[1] - x[0], 1.0 / 351, 1e-15);
    for (double v : y())
        ASSERT_EQ(v, 1.0);
    EXPECT_EQ(widget.pitch_data()->pitch(), "--");
    EXPECT_EQ(widget.curve()->name(), "Ch1");
    EXPECT_EQ(widget.pitch_data()->plotItems().size(), 1);
}

TEST_F(PitchWidget, ToneAppearsOnTheCurveAndInTheReadout) {
    QSignalSpy announced(widget.pitch_data(), &vv::PitchTracker_Data::pitch_changed);
    feeder.push(buffer, kFrame - kBlock, Tone{440.0, 0.3});
    EXPECT_EQ(announced.count(), 0);
    feeder.push(buffer, kBlock, Tone{440.0, 0.3});
    ASSERT_EQ(announced.count(), 1);

    vv::PitchTracker_Data& data = *widget.pitch_data();
    EXPECT_EQ(data.pitch(), "439");
    EXPECT_EQ(data.pitch_unit(), "Hz");
    EXPECT_EQ(data.note(), "A4");
    EXPECT_DOUBLE_EQ(y().back(), expectedRow(150 * kBinHz, 80, 1000));
    EXPECT_EQ(y()[y().size() - 2], 1.0);

    // Silence: no estimate, drawn on the bottom edge.
    feeder.push(buffer, kFrame, silence);
    EXPECT_EQ(data.pitch(), "--");
    EXPECT_EQ(data.note(), "--");
    EXPECT_EQ(y().back(), 1.0);
}

// The frequency range maps the pitch; a reversed range turns the curve
// upside down, and an empty one (min = max) draws everything on the bottom
// edge instead of dividing by zero. The curve follows at once.
// Rows for the analysed frames of the shown duration, one hop apart, back
// from the newest at 0; a frame without a pitch leaves its cell empty.
TEST_F(PitchWidget, ExportsTheEstimatesWithEmptyCellsForNone) {
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()), (Rows{{"time_s", "pitch_hz"}}));
    // 1500 Hz: bin 512, and a period of 32 frames, worked out once.
    std::vector<double> period(32);
    for (long long n = 0; n < 32; ++n)
        period[n] = Tone{1500.0, 0.3}(n);
    const auto tone = [&](long long n) { return period[n % 32]; };
    const std::string pitch = "1500";
    widget.settings_dialog()->duration()->setValue(5);  // 59 estimates
    struct Case {
        const char* name;
        long long frames;
        bool tone;
        std::size_t rows;
        std::string oldest, newest;  // pitch cells
    } const cases[] = {
        {"a silent frame", kFrame, false, 1, "", ""},
        {"then the tone", kFrame, true, 5, "", pitch},
        {"past the duration", 60 * kHop, true, 59, pitch, pitch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tone)
            feeder.push(buffer, c.frames, tone);
        else
            feeder.push(buffer, c.frames, silence);
        const Rows rows = veltrane::test::csv_rows(widget.export_csv());
        ASSERT_EQ(rows.size(), c.rows + 1);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"time_s", "pitch_hz"}));
        for (std::size_t i = 0; i < c.rows; ++i) {
            ASSERT_EQ(rows[i + 1].size(), 2u);
            ASSERT_DOUBLE_EQ(std::stod(rows[i + 1][0]), -double(c.rows - 1 - i) * kHop / 48000.0) << i;
        }
        EXPECT_EQ(rows.back()[0], "0");
        EXPECT_EQ(rows[1][1], c.oldest);
        EXPECT_EQ(rows.back()[1], c.newest);
    }
}

TEST_F(PitchWidget, FrequencyRangeMapsTheCurve) {
    feeder.push(buffer, kFrame, Tone{440.0, 0.3});
    const double pitch = 150 * kBinHz;
    struct Case {
        int lo, hi;
        double expected;
    } const cases[] = {
        {80, 1000, expectedRow(pitch, 80, 1000)},
        {1000, 80, expectedRow(pitch, 1000, 80)},
        {500, 2000, 1.0},
        {80, 400, 0.0},
        {440, 440, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " ... " << c.hi);
        widget.settings_dialog()->min_freq()->setValue(c.lo);
        widget.settings_dialog()->max_freq()->setValue(c.hi);
        EXPECT_DOUBLE_EQ(y().back(), c.expected);
        for (double v : y())
            ASSERT_TRUE(v >= 0.0 && v <= 1.0) << v;
        auto* axis = widget.pitch_data()->vertical_axis();
        EXPECT_DOUBLE_EQ(axis->coordinate_transform()->coord_min(), c.lo);
        EXPECT_DOUBLE_EQ(axis->coordinate_transform()->coord_max(), c.hi);
    }
}

TEST_F(PitchWidget, AxesAndDuration) {
    auto* vertical = widget.pitch_data()->vertical_axis();
    auto* horizontal = widget.pitch_data()->horizontal_axis();
    EXPECT_EQ(vertical->name(), "Frequency (Hz)");
    EXPECT_TRUE(vertical->show_minor_grid_lines());
    EXPECT_EQ(vertical->formatTracker(440.0), "440 Hz (A4)");
    EXPECT_EQ(&vertical->coordinate_transform()->scale(), &veltrane::scales::Octave);
    EXPECT_EQ(horizontal->name(), "Time (sec)");
    EXPECT_EQ(horizontal->formatTracker(-12.5), "-12.5 sec");
    EXPECT_DOUBLE_EQ(horizontal->coordinate_transform()->coord_min(), -30.0);
    EXPECT_DOUBLE_EQ(horizontal->coordinate_transform()->coord_max(), 0.0);

    widget.settings_dialog()->duration()->setValue(600);
    EXPECT_DOUBLE_EQ(horizontal->coordinate_transform()->coord_min(), -600.0);
    EXPECT_EQ(widget.curve()->x_array().size(), 7032u);
    EXPECT_EQ(y().size(), 7032u);
}

// ---- the dialog and the settings

TEST(PitchDialog, RowsDefaultsAndSlots) {
    QWidget window;
    QPointer<vv::PitchTrackerSettingsDialog> dialog;
    {
        veltrane::audio::AudioBuffer buffer;
        vv::PitchTrackerWidget widget(&window);
        widget.set_buffer(&buffer);
        dialog = widget.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Pitch Tracker Settings");
        auto* form = qobject_cast<QFormLayout*>(dialog->layout());
        ASSERT_TRUE(form);
        ASSERT_EQ(form->rowCount(), 4);

        struct Row {
            const char* label;
            const char* name;
            double min, max, step, value;
            const char* suffix;
        } const rows[] = {
            {"Min:", "min_freq", 10, 24000, 10, 80, " Hz"},
            {"Max:", "max_freq", 10, 24000, 10, 1000, " Hz"},
            {"Duration:", "duration", 5, 600, 1, 30, " s"},
            {"Min Amplitude:", "min_db", -100, 0, 1, -70, " dB"},
        };
        for (int i = 0; i < 4; ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE(r.name);
            QWidget* field = form->itemAt(i, QFormLayout::FieldRole)->widget();
            auto* label = qobject_cast<QLabel*>(form->labelForField(field));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), r.label);
            EXPECT_EQ(field->objectName(), r.name);
            auto* box = qobject_cast<QAbstractSpinBox*>(field);
            ASSERT_TRUE(box);
            EXPECT_TRUE(box->keyboardTracking());
            EXPECT_EQ(box->property("minimum").toDouble(), r.min);
            EXPECT_EQ(box->property("maximum").toDouble(), r.max);
            EXPECT_EQ(box->property("singleStep").toDouble(), r.step);
            EXPECT_EQ(box->property("value").toDouble(), r.value);
            EXPECT_EQ(box->property("suffix").toString(), r.suffix);
        }
        EXPECT_EQ(dialog->min_db()->decimals(), 2);

        dialog->min_freq()->setValue(100);
        dialog->max_freq()->setValue(2000);
        dialog->duration()->setValue(10);
        dialog->min_db()->setValue(-90.0);
        EXPECT_EQ(widget.min_freq(), 100);
        EXPECT_EQ(widget.max_freq(), 2000);
        EXPECT_EQ(widget.duration(), 10);
        EXPECT_EQ(widget.tracker().min_db(), -90.0);

        widget.settings_called(false);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
    }
    EXPECT_TRUE(dialog.isNull());
}

// Stored values of the wrong type or out of range read as the default.
TEST(PitchDialog, RestoreIgnoresUnusableValues) {
    struct Case {
        const char* key;
        QVariant stored;
        double expected;
    } const cases[] = {
        {"min_freq", 200, 200},    {"min_freq", QString("low"), 80}, {"min_freq", 0, 80},
        {"max_freq", 30000, 1000}, {"max_freq", 12000, 12000},       {"duration", 700, 30},
        {"duration", 2.5, 30},     {"duration", 120, 120},           {"min_db", -50.5, -50.5},
        {"min_db", 3.0, -70},      {"min_db", QString("nan"), -70},  {"min_db", QStringList{"a", "b"}, -70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.stored.toString().toStdString());
        vv::PitchTrackerWidget widget(nullptr);
        veltrane::RememberedSettings settings;
        settings.setValue(c.key, c.stored);
        widget.restoreState(settings);
        const double applied = QString(c.key) == "min_freq"   ? widget.min_freq()
                               : QString(c.key) == "max_freq" ? widget.max_freq()
                               : QString(c.key) == "duration" ? widget.duration()
                                                              : widget.tracker().min_db();
        EXPECT_EQ(applied, c.expected);
    }
}

class PitchSettingsFile : public veltrane::test::SettingsFixture {};

TEST_F(PitchSettingsFile, SettingsSurviveTheFile) {
    {
        vv::PitchTrackerWidget widget(nullptr);
        widget.settings_dialog()->min_freq()->setValue(50);
        widget.settings_dialog()->max_freq()->setValue(4000);
        widget.settings_dialog()->duration()->setValue(90);
        widget.settings_dialog()->min_db()->setValue(-82.25);
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        veltrane::QSettingsStore store(file);
        widget.saveState(store);
        EXPECT_EQ(store.allKeys().size(), 4);
        file.endGroup();
        file.sync();
    }
    QSettings file("Veltrane", "Veltrane");
    file.beginGroup("Dock 1");
    veltrane::QSettingsStore store(file);
    vv::PitchTrackerWidget widget(nullptr);
    widget.restoreState(store);
    EXPECT_EQ(widget.min_freq(), 50);
    EXPECT_EQ(widget.max_freq(), 4000);
    EXPECT_EQ(widget.duration(), 90);
    EXPECT_EQ(widget.tracker().min_db(), -82.25);
    EXPECT_DOUBLE_EQ(widget.pitch_data()->vertical_axis()->coordinate_transform()->coord_max(), 4000.0);
}

}  // namespace
