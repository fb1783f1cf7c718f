#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/constants.h"
#include "core/settingsstore.h"
#include "testutil.h"
#include "views/delay/delay_analysis.h"
#include "views/delay/delay_estimator_settings_dialog.h"
#include "views/delay/delay_estimator_view_model.h"
#include "views/delay/delay_estimator_widget.h"

namespace vv = veltrane::views;
using veltrane::Array2D;
using veltrane::FRAMES_PER_BUFFER;

namespace {

// Sample n (absolute frame index at 48 kHz) of a channel.
using Signal = std::function<double(long long n)>;

// Reproducible white noise, indexable by frame; zero before the start.
class Noise {
public:
    explicit Noise(double amplitude = 0.3, std::size_t frames = 12 * 48000) : m_samples(frames) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-amplitude, amplitude);
        for (double& s : m_samples)
            s = u(rng);
    }
    double operator()(long long n) const {
        return n < 0 ? 0.0 : m_samples[static_cast<std::size_t>(n) % m_samples.size()];
    }

private:
    std::vector<double> m_samples;
};

// Frames in one hop of the range (half the window, at 48 kHz).
long long hop_frames(double range_s) {
    return std::llround(range_s * 48000);
}

class DelayWidget : public ::testing::Test {
protected:
    // `seconds` more audio in 512-frame blocks, then waits for the analysis
    // and lets one display tick write the texts.
    void feed(double seconds, const std::vector<Signal>& channels) {
        const long long blocks = std::llround(std::ceil(seconds * 48000 / FRAMES_PER_BUFFER));
        Array2D block(channels.size(), FRAMES_PER_BUFFER);
        for (long long b = 0; b < blocks; ++b) {
            for (std::size_t c = 0; c < channels.size(); ++c)
                for (int k = 0; k < FRAMES_PER_BUFFER; ++k)
                    block(c, k) = channels[c](m_pushed + k);
            widget->handle_new_data(block);
            m_pushed += FRAMES_PER_BUFFER;
        }
        ASSERT_TRUE(widget->worker().wait_idle(60.0));
        widget->canvasUpdate();
    }
    void setRange(double s) { widget->settings_dialog()->delayrange_spinbox()->setValue(s); }
    void restart() {
        widget = std::make_unique<vv::Delay_Estimator_Widget>(nullptr);
        m_pushed = 0;
    }

    vv::Delay_Estimator_View_Model& model() { return *widget->delay_view_model(); }
    std::string delay() { return model().delay().toStdString(); }
    std::string polarity() { return model().polarity().toStdString(); }
    int confidence() { return model().correlation().chopped(1).toInt(); }

    std::unique_ptr<vv::Delay_Estimator_Widget> widget =
        std::make_unique<vv::Delay_Estimator_Widget>(nullptr);
    long long m_pushed = 0;
};

TEST_F(DelayWidget, DelayPolarityAndDistanceOfTwoChannels) {
    const Noise noise;
    // 1.5 ms is 72 frames at 48 kHz, 18 samples after the decimation.
    const Signal same = [&](long long n) { return noise(n); };
    const Signal inverted = [&](long long n) { return -noise(n); };
    const Signal late = [&](long long n) { return noise(n - 72); };
    struct Case {
        const char* name;
        Signal ch1, ch2;
        const char* delay;
        const char* polarity;
    } const cases[] = {
        {"identical", same, same, "0.0 ms\n= 0.00 m", "In-phase"},
        {"inverted", same, inverted, "0.0 ms\n= 0.00 m", "Reversed phase"},
        {"channel 2 later", same, late, "1.5 ms\n= 0.51 m", "In-phase"},
        {"channel 1 later", late, same, "-1.5 ms\n= -0.51 m", "In-phase"},
        {"channel 2 later, inverted", same, [&](long long n) { return -noise(n - 72); }, "1.5 ms\n= 0.51 m",
         "Reversed phase"},
    };
    // The default range, and one whose window is 55199.99... samples in
    // doubles: a window one short read -1.5 ms as "-1.7 ms".
    for (const double range : {1.0, 2.3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(range) + " s");
            restart();
            setRange(range);
            // Two windows: the first still holds the initial zeros.
            feed(2.0 * range + 0.05, {c.ch1, c.ch2});
            EXPECT_EQ(widget->worker().snapshot().windows, 2u);
            EXPECT_EQ(delay(), c.delay);
            EXPECT_EQ(polarity(), c.polarity);
            EXPECT_GE(confidence(), 90) << model().correlation().toStdString();
            EXPECT_EQ(model().channel_info(), "");
        }
    }
}

TEST_F(DelayWidget, OneChannelShowsTheHintAndKeepsTheHistory) {
    widget->canvasUpdate();
    EXPECT_EQ(model().delay(), "N/A ms\n(N/A m)");
    EXPECT_EQ(model().correlation(), "N/A %");
    EXPECT_EQ(model().polarity(), "N/A");
    EXPECT_EQ(
        model().channel_info(),
        "Delay estimator only works\nwith two channels.\nSelect two-channels mode\nin the setup window.");

    const Noise noise;
    const Signal ch1 = [&](long long n) { return noise(n); };
    const Signal ch2 = [&](long long n) { return noise(n - 72); };
    feed(1.0, {ch1, ch2});
    EXPECT_EQ(delay(), "1.5 ms\n= 0.51 m");
    // One-channel blocks change nothing but the texts.
    QSignalSpy hint(&model(), &vv::Delay_Estimator_View_Model::channelInfoChanged);
    feed(3.0, {ch1});
    EXPECT_EQ(model().delay(), "N/A ms\n(N/A m)");
    EXPECT_EQ(hint.count(), 1);
    EXPECT_EQ(widget->worker().snapshot().windows, 1u);
    feed(0.1, {ch1, ch2});
    EXPECT_EQ(delay(), "1.5 ms\n= 0.51 m");
    EXPECT_EQ(model().channel_info(), "");
    EXPECT_EQ(hint.count(), 2);
}

TEST_F(DelayWidget, SilentChannelReadsZero) {
    const Noise noise;
    feed(2.05, {[&](long long n) { return noise(n); }, [](long long) { return 0.0; }});
    EXPECT_EQ(widget->worker().snapshot().windows, 2u);
    EXPECT_EQ(delay(), "0.0 ms\n= 0.00 m");
    EXPECT_EQ(model().correlation().toStdString(), "0%");
    EXPECT_EQ(polarity(), "In-phase");
}

// One row; empty cells whenever there is no estimate to give, so that the
// 0 ms, in phase, 0 % of the untouched result never passes for one.
TEST_F(DelayWidget, ExportsTheLatestEstimateOrEmptyCells) {
    using Rows = std::vector<std::vector<std::string>>;
    const std::vector<std::string> header{"delay_ms", "distance_m", "polarity", "confidence_percent"};
    const std::vector<std::string> none{"", "", "", ""};
    EXPECT_EQ(veltrane::test::csv_rows(widget->export_csv()), (Rows{header, none}));
    const Noise noise;
    const Signal ch1 = [&](long long n) { return noise(n); };
    const Signal late_inverted = [&](long long n) { return -noise(n - 72); };
    feed(0.5, {ch1, late_inverted});  // half a window: nothing estimated yet
    EXPECT_EQ(veltrane::test::csv_rows(widget->export_csv()), (Rows{header, none}));

    feed(1.6, {ch1, late_inverted});
    Rows rows = veltrane::test::csv_rows(widget->export_csv());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], header);
    ASSERT_EQ(rows[1].size(), 4u);
    EXPECT_NEAR(std::stod(rows[1][0]), 1.5, 1e-9);           // 72 frames at 48 kHz
    EXPECT_NEAR(std::stod(rows[1][1]), 0.0015 * 340, 1e-9);  // at 340 m/s
    EXPECT_EQ(rows[1][2], "Reversed phase");
    EXPECT_GE(std::stoi(rows[1][3]), 90);

    // One channel: the view shows no estimate, nor does the export.
    feed(0.1, {ch1});
    EXPECT_EQ(veltrane::test::csv_rows(widget->export_csv()), (Rows{header, none}));
}

TEST(DelayAnalysis, WindowFollowsTheRoundedRange) {
    struct Case {
        double range;
        std::int64_t window;
    } const cases[] = {{0.1, 2400}, {1.0, 24000}, {2.3, 55200}, {0.7, 16800}, {1000.0, 24000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        vv::Delay_Analysis analysis;
        analysis.set_delayrange(c.range);
        EXPECT_EQ(analysis.window_length(), c.window);
        EXPECT_EQ(analysis.hop(), c.window / 2);
        if (c.window > 100000)
            continue;
        // The first window: one hop of audio in, a correlation of the window's length.
        const Noise noise;
        std::vector<double> a(512), b(512);
        long long n = 0;
        while (analysis.windows() == 0) {
            for (int k = 0; k < 512; ++k, ++n) {
                a[k] = noise(n);
                b[k] = noise(n - 24);
            }
            analysis.push(a, b);
        }
        EXPECT_EQ(n, (hop_frames(c.range) + 511) / 512 * 512);
        EXPECT_EQ(analysis.correlation_length(), static_cast<std::size_t>(c.window));
        EXPECT_DOUBLE_EQ(analysis.result().delay_ms, 0.5);
    }
}

TEST(DelayAnalysis, ConfidenceFromThePeakRatio) {
    struct Case {
        double ratio;
        int percent;
    } const cases[] = {{10.0, 55}, {1.0, 0},  {0.5, 0},       {0.0, 0}, {2.0, 0},
                       {20.0, 92}, {1e6, 99}, {INFINITY, 99}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(vv::confidence_percent(c.ratio), c.percent) << c.ratio;
}

TEST(DelayAnalysis, UnderflowingWindowsAreLeftOut) {
    // Noise at 1e-160 full scale still has a spread, but its cross spectrum
    // underflows to zero and the whitening gives 0 / 0: such windows must
    // not enter the running average, or it stays not-a-number for good.
    vv::Delay_Analysis analysis;
    analysis.set_delayrange(0.1);
    std::vector<double> a(512), b(512);
    long long n = 0;
    auto feed = [&](const Noise& noise, int delay, int blocks) {
        for (int i = 0; i < blocks; ++i) {
            for (int k = 0; k < 512; ++k, ++n) {
                a[k] = noise(n);
                b[k] = noise(n - delay);
            }
            analysis.push(a, b);
        }
    };
    feed(Noise(2e-160), 24, 40);
    ASSERT_GT(analysis.windows(), 3u);
    EXPECT_EQ(analysis.skipped_windows(), analysis.windows());
    EXPECT_EQ(analysis.correlation_length(), 0u);
    feed(Noise(0.3), -48, 40);
    EXPECT_DOUBLE_EQ(analysis.result().delay_ms, -1.0);
    EXPECT_GT(analysis.result().correlation, 50);
}

TEST(DelayWorker, MemoryFollowsTheRange) {
    vv::Delay_Estimator_Widget widget(nullptr);
    auto bytes = [&] {
        EXPECT_TRUE(widget.worker().wait_idle(60.0));
        return widget.worker().snapshot().allocated_bytes;
    };
    const std::size_t small = bytes();
    EXPECT_LE(small, 2 * 24000 * sizeof(double) + 4096);
    widget.set_delayrange(600.0);
    EXPECT_GE(bytes(), 2 * 14400000 * sizeof(double));
    EXPECT_EQ(widget.worker().snapshot().window_length, 14400000);
    widget.set_delayrange(1.0);
    EXPECT_EQ(bytes(), small);
}

TEST(DelayDialog, OneRangeRowAppliedWhenEditingEnds) {
    QWidget window;
    QPointer<vv::Delay_Estimator_Settings_Dialog> dialog;
    {
        vv::Delay_Estimator_Widget widget(&window);
        dialog = widget.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Delay estimator settings");
        auto* spin = dialog->findChild<QDoubleSpinBox*>("double_spinbox_delayrange");
        ASSERT_TRUE(spin);
        EXPECT_EQ(spin->decimals(), 1);
        EXPECT_DOUBLE_EQ(spin->minimum(), 0.1);
        EXPECT_DOUBLE_EQ(spin->maximum(), 1000.0);
        EXPECT_DOUBLE_EQ(spin->value(), 1.0);
        EXPECT_EQ(spin->suffix(), " s");
        EXPECT_FALSE(spin->keyboardTracking());
        auto* form = qobject_cast<QFormLayout*>(dialog->layout());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->rowCount(), 1);
        auto* label = qobject_cast<QLabel*>(form->labelForField(spin));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "Delay range (maximum delay that is reliably estimated):");

        spin->setValue(2.5);
        EXPECT_DOUBLE_EQ(widget.delayrange(), 2.5);
        widget.settings_called(false);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
    }
    EXPECT_TRUE(dialog.isNull());
}

TEST(DelayDialog, RestoreIgnoresUnusableValues) {
    struct Case {
        const char* name;
        QVariant stored;  // invalid: no key
        double expected;
    } const cases[] = {
        {"missing", QVariant(), 1.0},
        {"stored", 12.5, 12.5},
        {"text", QString("2.3"), 2.3},
        {"too long", 5000.0, 1.0},
        {"too short", 0.01, 1.0},
        {"malformed", QString("far"), 1.0},
        {"not a number", QString("nan"), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vv::Delay_Estimator_Widget widget(nullptr);
        veltrane::RememberedSettings settings;
        if (c.stored.isValid())
            settings.setValue("delay_range", c.stored);
        widget.restoreState(settings);
        EXPECT_DOUBLE_EQ(widget.settings_dialog()->delayrange_spinbox()->value(), c.expected);
        EXPECT_DOUBLE_EQ(widget.delayrange(), c.expected);
    }
}

class DelaySettingsFile : public veltrane::test::SettingsFixture {};

TEST_F(DelaySettingsFile, RangeSurvivesTheSettingsFile) {
    {
        vv::Delay_Estimator_Widget widget(nullptr);
        widget.settings_dialog()->delayrange_spinbox()->setValue(42.5);
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        veltrane::QSettingsStore store(file);
        widget.saveState(store);
        EXPECT_EQ(store.allKeys(), QStringList{"delay_range"});
        file.endGroup();
        file.sync();
    }
    QSettings file("Veltrane", "Veltrane");
    file.beginGroup("Dock 1");
    veltrane::QSettingsStore store(file);
    vv::Delay_Estimator_Widget widget(nullptr);
    widget.restoreState(store);
    EXPECT_DOUBLE_EQ(widget.delayrange(), 42.5);
}

}  // namespace
