#include <gtest/gtest.h>

#include <QDialog>
#include <QDoubleSpinBox>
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
#include "pitch_signals.h"
#include "plotting/curve.h"
#include "scales/octavescale.h"
#include "testutil.h"
#include "views/common/viewsettings.h"
#include "views/pitch/pitchtracker.h"
#include "views/pitch/pitchtrackerdata.h"
#include "views/pitch/pitchtrackerwidget.h"

namespace vv = veltrane::views;
using veltrane::Array2D;

namespace {

constexpr double kBinHz = 48000.0 / 16384.0;  // 2.9296875 Hz
constexpr long long kFrame = 16384;
constexpr long long kHop = 4096;
constexpr long long kBlock = veltrane::FRAMES_PER_BUFFER;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Tone = pitch_signals::HarmonicTone;
using pitch_signals::cents;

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

// The pitch of one full frame of the signal.
template <class Signal>
double first_estimate(const Signal& signal) {
    veltrane::audio::RingBuffer ring;
    vv::PitchTracker tracker(&ring);
    Feeder feeder;
    feeder.push(ring, kFrame, signal);
    EXPECT_TRUE(tracker.update());
    return tracker.get_latest_estimate();
}

// Off the bin grid and free of octave errors: harmonic tones 55 Hz ... 2 kHz
// and pure sines 50 Hz ... 4 kHz (with nothing at 2f and 3f for a harmonic
// product to find) at -6 and -20 dB FS read their own pitch within 3 cents.
TEST(PitchTracker, TonesAndSinesReadTheirPitchToTheCent) {
    for (int i = 0; i <= 11; ++i) {
        const double f0 = 55.0 * std::pow(2000.0 / 55.0, i / 11.0);
        SCOPED_TRACE(testing::Message() << "harmonic tone " << f0 << " Hz");
        EXPECT_NEAR(cents(first_estimate(Tone{f0, 0.3}), f0), 0.0, 3.0);
    }
    for (const double amplitude : {0.5, 0.1}) {
        for (int i = 0; i <= 13; ++i) {
            const double f = 50.0 * std::pow(4000.0 / 50.0, i / 13.0);
            SCOPED_TRACE(testing::Message() << "sine " << f << " Hz, amplitude " << amplitude);
            EXPECT_NEAR(cents(first_estimate(pitch_signals::Sine{f, amplitude}), f), 0.0, 3.0);
        }
    }
}

// The voice-like fixture is what it claims: on voiced 4096-point frames
// the fundamental lies at least 10 dB below the strongest harmonic at the
// median, measured with a direct windowed DFT.
TEST(PitchTracker, SpeechLikeFixtureHasAWeakFundamental) {
    const pitch_signals::SpeechLike speech;
    std::vector<double> below;
    for (long long first = 0; first + 4096 <= static_cast<long long>(speech.samples().size());
         first += 4800) {
        const double f0 = speech.frame_pitch(first, 4096);
        if (f0 == 0.0)
            continue;
        const auto level = [&](double hz) {
            return pitch_signals::windowed_level_db(speech.samples(), static_cast<std::size_t>(first), 4096,
                                                    hz);
        };
        double strongest = -1000.0;
        for (int h = 2; h <= 12; ++h)
            strongest = std::max(strongest, level(h * f0));
        below.push_back(strongest - level(f0));
    }
    ASSERT_GT(below.size(), 50u);
    std::nth_element(below.begin(), below.begin() + below.size() / 2, below.end());
    EXPECT_GT(below[below.size() / 2], 10.0);
}

// Voiced frames of a gliding voice with a weak fundamental: at most 2 % off
// by an octave or more (or without a reading), and a median error under 25
// cents. (The harmonic product alone read 26 % of them two or three times
// too high.)
TEST(PitchTracker, SpeechLikeSignalWithoutOctaveErrors) {
    const pitch_signals::SpeechLike speech;
    veltrane::audio::RingBuffer ring;
    vv::PitchTracker tracker(&ring);
    Feeder feeder;
    pitch_signals::Score score;
    for (long long written = 0; written < static_cast<long long>(speech.samples().size());
         written += kBlock) {
        feeder.push(ring, kBlock, speech);
        if (!tracker.update())
            continue;
        ASSERT_EQ(tracker.next_in_offset() - kHop, (tracker.out_offset() - 1) * kHop);
        const double truth = speech.frame_pitch((tracker.out_offset() - 1) * kHop, kFrame);
        if (truth > 0.0)
            score.add(tracker.get_latest_estimate(), truth);
    }
    ASSERT_GT(score.frames, 60u);
    EXPECT_LE(score.gross_share(), 0.02) << score.gross << " of " << score.frames;
    EXPECT_LT(score.median_cents(), 25.0);
}

// The level of the fundamental's own bin decides: a component of amplitude
// a on a bin centre reads 20 log10(a / 4) dB after the Hann window (gain
// 1/2, one side of the spectrum 1/2).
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
            EXPECT_NEAR(cents(tracker.get_latest_estimate(), 150 * kBinHz), 0.0, 3.0);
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
    EXPECT_NEAR(cents(p.back(), 440.0), 0.0, 3.0);
}

// ---- the view model

TEST(PitchTrackerData, Texts) {
    struct Case {
        double pitch;
        const char* text;
        const char* unit;
        const char* note;
        const char* tuning;  // cents worked out apart: 1200 log2(f / note)
        const char* tuning_unit;
    } const cases[] = {
        {150 * kBinHz, "439", "Hz", "A4", "A4 -2", "ct"},  // -2.153
        {440.0, "440", "Hz", "A4", "A4 +0", "ct"},
        {187.5, "188", "Hz", "F\u266F3", "F\u266F3 +23", "ct"},  // +23.264
        {562.5, "562", "Hz", "C\u266F5", "C\u266F5 +25", "ct"},  // +25.219
        {999.6, "1000", "Hz", "B5", "B5 +21", "ct"},             // +20.617
        {1000.0, "1.00", "kHz", "B5", "B5 +21", "ct"},           // +21.309
        {1500.0, "1.50", "kHz", "F\u266F6", "F\u266F6 +23", "ct"},
        {1005.0, "1.00", "kHz", "B5", "B5 +30", "ct"},  // 1.005 is 1.00499999999999989...; +29.944
        {7998.046875, "8.00", "kHz", "B8", "B8 +21", "ct"},
        {0.0, "--", "Hz", "--", "--", ""},
        {kNaN, "--", "Hz", "--", "--", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        vv::PitchTracker_Data data;
        data.set_pitch(c.pitch);
        EXPECT_EQ(data.pitch(), QString::fromUtf8(c.text));
        EXPECT_EQ(data.pitch_unit(), QString::fromUtf8(c.unit));
        EXPECT_EQ(data.note_name(), QString::fromUtf8(c.note));
        EXPECT_EQ(data.tuning(), QString::fromUtf8(c.tuning));
        EXPECT_EQ(data.tuning_unit(), QString::fromUtf8(c.tuning_unit));
        // The QML side reads the same texts.
        EXPECT_EQ(data.property("pitch").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(data.property("tuning").toString(), QString::fromUtf8(c.tuning));
        // `note` stays the plot's passing note: the frame would show the
        // pitch's note as a banner over the plot.
        EXPECT_EQ(data.property("note").toString(), "");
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
    EXPECT_EQ(data.pitch(), "440");
    EXPECT_EQ(data.pitch_unit(), "Hz");
    EXPECT_EQ(data.note_name(), "A4");
    EXPECT_EQ(data.tuning(), "A4 +0");
    EXPECT_NEAR(y().back(), expectedRow(440.0, 80, 1000), 1e-4);
    EXPECT_EQ(y()[y().size() - 2], 1.0);

    // Silence: no estimate, drawn on the bottom edge.
    feeder.push(buffer, kFrame, silence);
    EXPECT_EQ(data.pitch(), "--");
    EXPECT_EQ(data.note_name(), "--");
    EXPECT_EQ(data.tuning(), "--");
    EXPECT_EQ(y().back(), 1.0);
}

// Rows for the analysed frames of the shown duration, one hop apart, back
// from the newest at 0; a frame without a pitch leaves its cell empty.
TEST_F(PitchWidget, ExportsTheEstimatesWithEmptyCellsForNone) {
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()), (Rows{{"time_s", "pitch_hz"}}));
    // 1500 Hz: a period of 32 frames, worked out once.
    std::vector<double> period(32);
    for (long long n = 0; n < 32; ++n)
        period[n] = Tone{1500.0, 0.3}(n);
    const auto tone = [&](long long n) { return period[n % 32]; };
    widget.settings().set("duration", 5);  // 59 estimates
    struct Case {
        const char* name;
        long long frames;
        bool tone;
        std::size_t rows;
        bool oldest, newest;  // with a pitch
    } const cases[] = {
        {"a silent frame", kFrame, false, 1, false, false},
        {"then the tone", kFrame, true, 5, false, true},
        {"past the duration", 60 * kHop, true, 59, true, true},
    };
    const auto pitch_cell = [](const std::string& cell, bool expected) {
        if (!expected)
            return cell.empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << cell;
        if (cell.empty() || std::abs(cents(std::stod(cell), 1500.0)) > 3.0)
            return testing::AssertionFailure() << "'" << cell << "'";
        return testing::AssertionSuccess();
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
        EXPECT_TRUE(pitch_cell(rows[1][1], c.oldest));
        EXPECT_TRUE(pitch_cell(rows.back()[1], c.newest));
    }
}

// The frequency range maps the pitch. Bounds entered the wrong way round
// (Min above Max) give the same range, as in the FFT Spectrum, not a curve
// and axis at odds with each other; an empty range (min = max) draws
// everything on the bottom edge instead of dividing by zero. The curve
// follows at once, and the settings keep the values as entered.
TEST_F(PitchWidget, FrequencyRangeMapsTheCurve) {
    feeder.push(buffer, kFrame, Tone{440.0, 0.3});
    const double pitch = widget.tracker().get_latest_estimate();
    ASSERT_NEAR(cents(pitch, 440.0), 0.0, 3.0);
    struct Case {
        int min, max;  // as entered
        double lo, hi;
        double expected;
    } const cases[] = {
        {80, 1000, 80, 1000, expectedRow(pitch, 80, 1000)},
        {1000, 80, 80, 1000, expectedRow(pitch, 80, 1000)},
        {2000, 500, 500, 2000, 1.0},
        {80, 400, 80, 400, 0.0},
        {440, 440, 440, 440, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " ... " << c.max);
        widget.settings().set("min_freq", c.min);
        widget.settings().set("max_freq", c.max);
        EXPECT_DOUBLE_EQ(y().back(), c.expected);
        for (double v : y())
            ASSERT_TRUE(v >= 0.0 && v <= 1.0) << v;
        auto* axis = widget.pitch_data()->vertical_axis();
        EXPECT_DOUBLE_EQ(axis->coordinate_transform()->coord_min(), c.lo);
        EXPECT_DOUBLE_EQ(axis->coordinate_transform()->coord_max(), c.hi);
        EXPECT_EQ(widget.min_freq(), c.min);
        EXPECT_EQ(widget.max_freq(), c.max);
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

    widget.settings().set("duration", 600);
    EXPECT_DOUBLE_EQ(horizontal->coordinate_transform()->coord_min(), -600.0);
    EXPECT_EQ(widget.curve()->x_array().size(), 7032u);
    EXPECT_EQ(y().size(), 7032u);
}

// ---- the dialog and the settings

// Each row applies its value as it is typed.
TEST(PitchDialog, EveryRowAppliesAtOnce) {
    QWidget window;
    QPointer<QDialog> dialog;
    {
        veltrane::audio::AudioBuffer buffer;
        vv::PitchTrackerWidget widget(&window);
        widget.set_buffer(&buffer);
        widget.settings_called(false);
        dialog = widget.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Pitch Tracker Settings");

        const auto spin = [&](const char* name) { return dialog->findChild<QSpinBox*>(name); };
        for (const char* name : {"min_freq", "max_freq", "duration"}) {
            ASSERT_TRUE(spin(name)) << name;
            EXPECT_TRUE(spin(name)->keyboardTracking()) << name;
        }
        auto* min_db = dialog->findChild<QDoubleSpinBox*>("min_db");
        ASSERT_TRUE(min_db);
        spin("min_freq")->setValue(100);
        spin("max_freq")->setValue(2000);
        spin("duration")->setValue(10);
        min_db->setValue(-90.25);
        EXPECT_EQ(widget.min_freq(), 100);
        EXPECT_EQ(widget.max_freq(), 2000);
        EXPECT_DOUBLE_EQ(widget.pitch_data()->vertical_axis()->coordinate_transform()->coord_max(), 2000.0);
        EXPECT_EQ(widget.duration(), 10);
        EXPECT_DOUBLE_EQ(widget.pitch_data()->horizontal_axis()->coordinate_transform()->coord_min(), -10.0);
        EXPECT_EQ(widget.tracker().min_db(), -90.25);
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
        widget.settings().set("min_freq", 50);
        widget.settings().set("max_freq", 4000);
        widget.settings().set("duration", 90);
        widget.settings().set("min_db", -82.25);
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
