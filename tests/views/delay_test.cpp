#include <gtest/gtest.h>

#include <QDialog>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <sys/resource.h>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "core/constants.h"
#include "core/settingsstore.h"
#include "signal/inverserealfft.h"
#include "testutil.h"
#include "views/common/viewsettings.h"
#include "views/delay/delayanalysis.h"
#include "views/delay/delayestimatorviewmodel.h"
#include "views/delay/delayestimatorwidget.h"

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
    void setRange(double s) { ASSERT_TRUE(widget->settings().set("delay_range", s)); }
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
        {"identical", same, same, "0.00 ms\n= 0.00 m", "In-phase"},
        {"inverted", same, inverted, "0.00 ms\n= 0.00 m", "Reversed phase"},
        {"channel 2 later", same, late, "1.50 ms\n= 0.51 m", "In-phase"},
        {"channel 1 later", late, same, "-1.50 ms\n= -0.51 m", "In-phase"},
        {"channel 2 later, inverted", same, [&](long long n) { return -noise(n - 72); }, "1.50 ms\n= 0.51 m",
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
    EXPECT_EQ(delay(), "1.50 ms\n= 0.51 m");
    // One-channel blocks change nothing but the texts.
    QSignalSpy hint(&model(), &vv::Delay_Estimator_View_Model::channelInfoChanged);
    feed(3.0, {ch1});
    EXPECT_EQ(model().delay(), "N/A ms\n(N/A m)");
    EXPECT_EQ(hint.count(), 1);
    EXPECT_EQ(widget->worker().snapshot().windows, 1u);
    feed(0.1, {ch1, ch2});
    EXPECT_EQ(delay(), "1.50 ms\n= 0.51 m");
    EXPECT_EQ(model().channel_info(), "");
    EXPECT_EQ(hint.count(), 2);
}

TEST_F(DelayWidget, SilentChannelReadsZero) {
    const Noise noise;
    feed(2.05, {[&](long long n) { return noise(n); }, [](long long) { return 0.0; }});
    EXPECT_EQ(widget->worker().snapshot().windows, 2u);
    EXPECT_EQ(delay(), "0.00 ms\n= 0.00 m");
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
    EXPECT_NEAR(std::stod(rows[1][0]), 1.5, 1e-3);              // 72 frames at 48 kHz
    EXPECT_NEAR(std::stod(rows[1][1]), 0.0015 * 343.21, 1e-3);  // at 20 degrees C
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
        EXPECT_NEAR(analysis.result().delay_ms, 0.5, 1e-3);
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

TEST(DelayAnalysis, VanishinglyQuietWindowsLeaveTheAverageAlone) {
    // Noise at 1e-160 full scale is below the float histories' least value:
    // silence, which must neither give an estimate nor enter the running
    // average (once, in doubles, its whitening gave 0 / 0 for good).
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
    EXPECT_EQ(analysis.correlation_length(), 0u);
    EXPECT_EQ(analysis.result().delay_ms, 0.0);
    EXPECT_EQ(analysis.result().correlation, 0);
    feed(Noise(0.3), -48, 40);
    EXPECT_NEAR(analysis.result().delay_ms, -1.0, 1e-3);
    EXPECT_GT(analysis.result().correlation, 50);
}

// Band-limited noise and copies of it delayed by any fraction of a sample:
// a random spectrum (every bin but DC and Nyquist) turned into one period of
// 2^19 frames, each copy's phases turned by its delay.
class DelayedNoise {
public:
    static constexpr std::size_t kPeriod = std::size_t{1} << 19;

    DelayedNoise() : m_bins(kPeriod / 2 + 1), m_ifft(kPeriod) {
        std::mt19937 rng(17);
        std::normal_distribution<double> g;
        for (std::size_t k = 1; k < kPeriod / 2; ++k)
            m_bins[k] = {g(rng), g(rng)};
    }
    // One period delayed by `ms`, at RMS `rms`.
    std::vector<double> delayed(double ms, double rms) {
        std::vector<std::complex<double>> bins(m_bins.size());
        for (std::size_t k = 0; k < bins.size(); ++k)
            bins[k] =
                m_bins[k] * std::polar(1.0, -2 * std::numbers::pi * double(k) * ms * 48.0 / double(kPeriod));
        const std::span<const double> x = m_ifft.execute(bins);
        double squares = 0;
        for (double v : x)
            squares += v * v;
        const double gain = rms / std::sqrt(squares / double(x.size()));
        std::vector<double> out(x.begin(), x.end());
        for (double& v : out)
            v *= gain;
        return out;
    }

private:
    std::vector<std::complex<double>> m_bins;
    veltrane::signal::InverseRealFft m_ifft;
};

TEST(DelayAnalysis, FractionalDelaysAtTwentyDecibelsSnr) {
    // Whole 12 kHz lags read -3.2 ms as -3.167 ms. Each channel carries
    // noise of its own 20 dB below the signal.
    DelayedNoise source;
    const std::vector<double> reference = source.delayed(0.0, 0.1);
    std::mt19937 rng(23);
    std::normal_distribution<double> hiss(0.0, 0.01);
    const double delays_ms[] = {-3.2, 3.2, 0.0104, -0.0417, 0.7771, -12.3456, 250.0208, -987.654};
    for (const double delay_ms : delays_ms) {
        SCOPED_TRACE(delay_ms);
        const std::vector<double> late = source.delayed(delay_ms, 0.1);
        vv::Delay_Analysis analysis;
        std::vector<double> a(512), b(512);
        std::size_t n = 0;
        // Six windows of the 1 s range.
        while (analysis.windows() < 6) {
            for (int k = 0; k < 512; ++k, ++n) {
                a[k] = reference[n % DelayedNoise::kPeriod] + hiss(rng);
                b[k] = late[n % DelayedNoise::kPeriod] + hiss(rng);
            }
            analysis.push(a, b);
        }
        EXPECT_NEAR(analysis.result().delay_ms, delay_ms, 0.01);
    }
}

TEST(DelayWorker, MemoryFollowsTheRange) {
    vv::Delay_Estimator_Widget widget(nullptr);
    auto bytes = [&] {
        EXPECT_TRUE(widget.worker().wait_idle(60.0));
        return widget.worker().snapshot().allocated_bytes;
    };
    // Float histories and smoothed correlation, the correlation's buffers
    // in double: 36 bytes per window sample.
    const std::size_t small = bytes();
    EXPECT_NEAR(double(small), 36.0 * 24000, 100);
    widget.set_delayrange(600.0);
    EXPECT_NEAR(double(bytes()), 36.0 * 14400000, 100);
    EXPECT_EQ(widget.worker().snapshot().window_length, 14400000);
    widget.set_delayrange(1.0);
    EXPECT_EQ(bytes(), small);
}

// A range whose memory cannot be had leaves the one before in use, says so
// in the view and the log, and the estimates go on.
TEST_F(DelayWidget, ARangeWithoutMemoryKeepsThePreviousOne) {
    veltrane::test::LogCapture log;
    widget->worker().set_memory_limit(100'000'000);  // enough for some 80 s of range
    const Noise noise;
    const std::vector<Signal> channels{[&](long long n) { return noise(n); },
                                       [&](long long n) { return noise(n - 96); }};
    setRange(2.0);
    feed(4.1, channels);
    EXPECT_EQ(delay(), "2.00 ms\n= 0.69 m");
    const std::uint64_t windows = widget->worker().snapshot().windows;

    auto* spin = widget->settings_dialog()->findChild<QDoubleSpinBox*>("double_spinbox_delayrange");
    ASSERT_TRUE(spin);
    setRange(600.0);
    EXPECT_DOUBLE_EQ(spin->value(), 600.0);
    feed(0.05, channels);
    EXPECT_EQ(model().status(), "Not enough memory for a 600 s range");
    EXPECT_EQ(log.count("Not enough memory for a 600 s range"), 1);
    // The setting, its row and what is stored go back to the range in effect.
    EXPECT_DOUBLE_EQ(widget->delayrange(), 2.0);
    EXPECT_DOUBLE_EQ(widget->settings().real("delay_range"), 2.0);
    EXPECT_DOUBLE_EQ(spin->value(), 2.0);
    EXPECT_EQ(widget->worker().snapshot().window_length, 48000);

    // The 2 s range carries on, from where it was.
    feed(2.0, {[&](long long n) { return noise(n); }, [&](long long n) { return noise(n + 48); }});
    EXPECT_EQ(widget->worker().snapshot().windows, windows + 1);
    feed(6.0, {[&](long long n) { return noise(n); }, [&](long long n) { return noise(n + 48); }});
    EXPECT_EQ(delay(), "-1.00 ms\n= -0.34 m");
    EXPECT_EQ(model().status(), "Not enough memory for a 600 s range");

    // A range that fits clears the message.
    setRange(1.5);
    feed(0.05, channels);
    EXPECT_EQ(model().status(), "");
    EXPECT_EQ(widget->worker().snapshot().window_length, 36000);
    EXPECT_EQ(log.count("Not enough memory for a 600 s range"), 1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The 1000 s range under an address-space limit of what the process holds
// and 300 MB more (the range needs 864 MB); prints the status, the window in
// effect and the delay that 1 s range then measures, and exits 0.
[[noreturn]] void long_range_under_address_limit() {
    vv::Delay_Estimator_Widget widget(nullptr);
    widget.worker().set_memory_limit(std::numeric_limits<std::size_t>::max());
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t vm_bytes = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            vm_bytes = std::stoull(line.substr(7)) * 1024;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = vm_bytes + 300'000'000;
    if (vm_bytes == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        std::exit(3);
    widget.set_delayrange(1000.0);
    const Noise noise;
    Array2D block(2, FRAMES_PER_BUFFER);
    for (long long n = 0; n < 3 * 48000; n += FRAMES_PER_BUFFER) {
        for (int k = 0; k < FRAMES_PER_BUFFER; ++k) {
            block(0, k) = noise(n + k);
            block(1, k) = noise(n + k - 72);
        }
        widget.handle_new_data(block);
    }
    if (!widget.worker().wait_idle(60.0))
        std::exit(4);
    widget.canvasUpdate();
    std::cerr << widget.delay_view_model()->status().toStdString() << " | "
              << widget.worker().snapshot().window_length << " | "
              << widget.delay_view_model()->delay_value().toStdString() << std::endl;
    std::exit(0);
}

// The same when the system itself refuses the memory, which once ended the
// whole program from the worker thread.
TEST(DelayWorkerDeathTest, AnAllocationThatFailsEndsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(long_range_under_address_limit(), testing::ExitedWithCode(0),
                "Not enough memory for a 1000 s range [|] 24000 [|] 1[.]50\n");
}
#endif

TEST_F(DelayWidget, DistanceAtTheSetAirTemperature) {
    const Noise noise;
    // 5 ms: 240 frames.
    feed(2.05, {[&](long long n) { return noise(n); }, [&](long long n) { return noise(n - 240); }});
    struct Case {
        double celsius;
        const char* speed;  // c = 331.3 sqrt(1 + T / 273.15), to 0.1 m/s
        double metres_per_second;
    } const cases[] = {
        {20.0, "343.2 m/s at 20 °C", 343.2146},
        {0.0, "331.3 m/s at 0 °C", 331.3},
        {-20.0, "318.9 m/s at -20 °C", 318.9406},
        {50.0, "360.3 m/s at 50 °C", 360.3487},
        {35.5, "352.2 m/s at 35.5 °C", 352.1713},
        // The dialog holds tenths: -0.04 is 0, not "-0".
        {-0.04, "331.3 m/s at 0 °C", 331.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.celsius);
        widget->settings().set("air_temperature", c.celsius);
        widget->canvasUpdate();
        EXPECT_EQ(model().speed().toStdString(), c.speed);
        const double distance = 0.005 * c.metres_per_second;
        EXPECT_EQ(model().distance_value(), QString::number(distance, 'f', 2));
        const auto rows = veltrane::test::csv_rows(widget->export_csv());
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_NEAR(std::stod(rows[1][1]), distance, 1e-5);
    }
    // The default, before any setting.
    restart();
    widget->canvasUpdate();
    EXPECT_EQ(model().speed().toStdString(), "343.2 m/s at 20 °C");
}

// Each new range restarts the analysis: typing "600" must not pass through 6
// and 60 first. The temperature applies at once.
TEST(DelayDialog, TheRangeAppliesWhenEditingEnds) {
    QWidget window;
    QPointer<QDialog> dialog;
    {
        vv::Delay_Estimator_Widget widget(&window);
        widget.settings_called(false);
        dialog = widget.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Delay estimator settings");

        auto* spin = dialog->findChild<QDoubleSpinBox*>("double_spinbox_delayrange");
        ASSERT_TRUE(spin);
        spin->selectAll();
        QTest::keyClicks(spin, "600");
        EXPECT_DOUBLE_EQ(widget.delayrange(), 1.0);
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(widget.delayrange(), 600.0);

        auto* temperature = dialog->findChild<QDoubleSpinBox*>("double_spinbox_temperature");
        ASSERT_TRUE(temperature);
        temperature->setValue(-5.5);
        EXPECT_DOUBLE_EQ(widget.temperature(), -5.5);
    }
    EXPECT_TRUE(dialog.isNull());
}

TEST(DelayDialog, RestoreIgnoresUnusableValues) {
    struct Case {
        const char* name;
        const char* key;
        QVariant stored;  // invalid: no key
        double expected;
    } const cases[] = {
        {"missing", "delay_range", QVariant(), 1.0},
        {"stored", "delay_range", 12.5, 12.5},
        {"text", "delay_range", QString("2.3"), 2.3},
        {"too long", "delay_range", 5000.0, 1.0},
        {"too short", "delay_range", 0.01, 1.0},
        {"malformed", "delay_range", QString("far"), 1.0},
        {"not a number", "delay_range", QString("nan"), 1.0},
        {"temperature missing", "air_temperature", QVariant(), 20.0},
        {"temperature stored", "air_temperature", -12.5, -12.5},
        {"temperature as text", "air_temperature", QString("31.5"), 31.5},
        {"too hot", "air_temperature", 80.0, 20.0},
        {"too cold", "air_temperature", -40.0, 20.0},
        {"temperature malformed", "air_temperature", QString("warm"), 20.0},
        {"temperature infinite", "air_temperature", QString("inf"), 20.0},
        {"temperature a list", "air_temperature", QStringList{"1", "2"}, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vv::Delay_Estimator_Widget widget(nullptr);
        veltrane::RememberedSettings settings;
        if (c.stored.isValid())
            settings.setValue(c.key, c.stored);
        widget.restoreState(settings);
        const bool range = std::string(c.key) == "delay_range";
        EXPECT_DOUBLE_EQ(widget.settings().real(c.key), c.expected);
        EXPECT_DOUBLE_EQ(range ? widget.delayrange() : widget.temperature(), c.expected);
    }
}

class DelaySettingsFile : public veltrane::test::SettingsFixture {};

TEST_F(DelaySettingsFile, SettingsSurviveTheFile) {
    {
        vv::Delay_Estimator_Widget widget(nullptr);
        widget.settings().set("delay_range", 42.5);
        widget.settings().set("air_temperature", -7.5);
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        veltrane::QSettingsStore store(file);
        widget.saveState(store);
        EXPECT_EQ(store.allKeys(), QStringList({"air_temperature", "delay_range"}));
        file.endGroup();
        file.sync();
    }
    QSettings file("Veltrane", "Veltrane");
    file.beginGroup("Dock 1");
    veltrane::QSettingsStore store(file);
    vv::Delay_Estimator_Widget widget(nullptr);
    widget.restoreState(store);
    EXPECT_DOUBLE_EQ(widget.delayrange(), 42.5);
    EXPECT_DOUBLE_EQ(widget.temperature(), -7.5);
}

}  // namespace
