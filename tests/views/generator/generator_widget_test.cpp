// The generator widget without a device: its output callback driven directly
// with blocks, the play state machine, and its settings through a real
// settings file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/audiobackend.h"
#include "testutil.h"
#include "views/common/viewsettings.h"
#include "views/generator/burstgenerator.h"
#include "views/generator/generatorviewmodel.h"
#include "views/generator/generatorwidget.h"
#include "views/generator/sweepgenerator.h"

using namespace veltrane::generators;
using veltrane::audio::AudioBackend;

namespace {

constexpr double kPi = std::numbers::pi;
using State = Generator_Widget::State;

class GeneratorWidget : public veltrane::test::SettingsFixture {
protected:
    AudioBackend backend{AudioBackend::Mode::Detached};
    QWidget window;
    Generator_Widget widget{&window, backend};
    Generator_View_Model* vm = widget.generator_view_model();

    // One callback block; returns the first channel.
    std::vector<std::int16_t> block(unsigned long frames = 512, int channels = 2) {
        std::vector<std::int16_t> out(frames * channels, 12345);
        widget.audio_callback(out.data(), frames, channels, nullptr, 0);
        std::vector<std::int16_t> first(frames);
        for (unsigned long n = 0; n < frames; ++n)
            first[n] = out[n * channels];
        return first;
    }
};

// The default sine at frame `frame`, times `gain`, as the 16-bit conversion
// makes it.
int expected_sine(std::int64_t frame, double gain) {
    return static_cast<int>(std::trunc(32767 * gain * std::sin(2 * kPi * 440 * frame / 48000.0)));
}

}  // namespace

TEST_F(GeneratorWidget, FadesInPlaysFadesOutThenIsSilent) {
    veltrane::test::LogCapture log;
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    EXPECT_EQ(widget.t_stop(), Generator_Widget::RAMP_LENGTH);
    EXPECT_FALSE(widget.device());
    auto silent = block();
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](auto v) { return v == 0; }));
    EXPECT_EQ(widget.t(), 0.0);  // stopped: the signal time stands

    vm->setIsPlaying(1);
    EXPECT_EQ(widget.state(), Generator_Widget::STARTING);
    const auto in = block();
    EXPECT_EQ(widget.state(), Generator_Widget::PLAYING);
    for (int n = 0; n < 512; ++n)
        ASSERT_NEAR(in[n], expected_sine(n, std::min(n, 144) / 144.0), 1) << n;
    const auto full = block();
    for (int n = 0; n < 512; ++n)
        ASSERT_NEAR(full[n], expected_sine(512 + n, 1.0), 1) << n;

    vm->setIsPlaying(0);
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPING);
    EXPECT_EQ(widget.t_stop(), 0.003);
    const auto out = block();
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    for (int n = 0; n < 512; ++n)
        ASSERT_NEAR(out[n], expected_sine(1024 + n, std::max(144 - n, 0) / 144.0), 1) << n;
    EXPECT_DOUBLE_EQ(widget.t(), 1536 / 48000.0);
    widget.poll_callback();
    EXPECT_EQ(log.count("stopping 0.003000 512"), 1);
    silent = block();
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](auto v) { return v == 0; }));
    EXPECT_DOUBLE_EQ(widget.t(), 1536 / 48000.0);

    // Playing again continues the signal where it stopped.
    vm->setIsPlaying(1);
    const auto again = block();
    for (int n = 0; n < 512; ++n)
        ASSERT_NEAR(again[n], expected_sine(1536 + n, std::min(n, 144) / 144.0), 1) << n;
}

TEST_F(GeneratorWidget, PlayDuringTheFadeOutFadesInAgain) {
    vm->setIsPlaying(1);
    block();
    // Requested and withdrawn before the callback saw the stop: the fade-out
    // has not begun, so the fade-in starts from the full gain it had.
    vm->setIsPlaying(0);
    vm->setIsPlaying(1);
    EXPECT_EQ(widget.state(), Generator_Widget::STARTING);
    const auto kept = block();
    for (int n = 0; n < 512; ++n)
        ASSERT_NEAR(kept[n], expected_sine(512 + n, 1.0), 1) << n;
    EXPECT_EQ(widget.state(), Generator_Widget::PLAYING);

    // Short blocks: a play request half way through the fade-out.
    vm->setIsPlaying(0);
    const auto down = block(64);
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPING);
    vm->setIsPlaying(1);
    EXPECT_EQ(widget.state(), Generator_Widget::STARTING);
    const auto up = block(64);
    // The gain goes on from where the fade-out left it: 80 of 144.
    for (int n = 0; n < 64; ++n) {
        ASSERT_NEAR(down[n], expected_sine(1024 + n, (144 - n) / 144.0), 1) << n;
        ASSERT_NEAR(up[n], expected_sine(1088 + n, std::min(80 + n, 144) / 144.0), 1) << n;
    }
    block(64);
    EXPECT_EQ(widget.state(), Generator_Widget::PLAYING);
}

// While something else owns the output (a file playing through it), a
// playing generator fades out and says why, a start is refused with the
// reason, and once the output is free it starts again only when asked.
TEST_F(GeneratorWidget, WaitsWhileTheOutputIsClaimed) {
    vm->setIsPlaying(1);
    block();
    ASSERT_EQ(widget.state(), Generator_Widget::PLAYING);

    backend.set_output_claim("a file plays");
    EXPECT_EQ(vm->isPlaying(), 0);
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPING);
    EXPECT_EQ(vm->outputError(), "Stopped: a file plays");
    block();
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);

    vm->setIsPlaying(1);
    EXPECT_EQ(vm->isPlaying(), 0);
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    EXPECT_EQ(vm->outputError(), "Waits: a file plays");
    const auto silent = block();
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](auto v) { return v == 0; }));

    backend.set_output_claim({});
    EXPECT_EQ(vm->outputError(), "");
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    vm->setIsPlaying(1);
    EXPECT_EQ(widget.state(), Generator_Widget::STARTING);
}

TEST_F(GeneratorWidget, AStopDuringTheFadeInTurnsRoundAtTheGainReached) {
    vm->setIsPlaying(1);
    block(64);
    vm->setIsPlaying(0);
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPING);
    const auto down = block(512);
    for (int n = 0; n < 512; ++n)
        ASSERT_NEAR(down[n], expected_sine(64 + n, std::max(64 - n, 0) / 144.0), 1) << n;
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
}

namespace {

// A constant 1.0 whose blocks can be held up until another thread has acted:
// what the GUI thread does while the callback makes a block.
class HeldSource : public Generator {
public:
    QString name() const override { return QStringLiteral("Held"); }
    const char* kind() const override { return "held"; }
    Generator_Settings_View_Model* view_model() const override { return m_view_model.get(); }
    QString qml_file_name() const override { return {}; }
    void signal(std::int64_t, std::span<double> out) override {
        std::fill(out.begin(), out.end(), 1.0);
        if (!hold.exchange(false))
            return;
        held = true;
        while (held)
            std::this_thread::yield();
    }
    std::atomic<bool> hold{false};  // hold the next block
    std::atomic<bool> held{false};  // a block waits; clear it to let it go

private:
    std::unique_ptr<Generator_Settings_View_Model> m_view_model =
        std::make_unique<White_Generator_Settings_View_Model>(nullptr);
};

}  // namespace

// A request that lands while the callback makes a block (between its read
// of the play state and its own transition) must still give that block one
// linear ramp at most, and the gain never moves by more than one ramp step
// from frame to frame (a click).
TEST_F(GeneratorWidget, EachBlockCarriesOneRampWhateverTheRace) {
    auto owned = std::make_unique<HeldSource>();
    HeldSource& source = *owned;
    widget.set_generator(1, std::move(owned));
    vm->setGeneratorIndex(1);
    std::vector<double> gains;
    // One block on the audio thread; `during` runs on this (the GUI) thread
    // while the block is held between the two.
    auto block = [&](unsigned long frames, const std::function<void()>& during = {}) {
        source.hold = static_cast<bool>(during);
        std::vector<std::int16_t> out(frames * 2);
        std::thread audio([&] { widget.audio_callback(out.data(), frames, 2, nullptr, 0); });
        if (during) {
            while (!source.held)
                std::this_thread::yield();
            during();
            source.held = false;
        }
        audio.join();
        std::vector<double> g(frames);
        for (unsigned long n = 0; n < frames; ++n)
            g[n] = out[2 * n] / 32767.0;
        gains.insert(gains.end(), g.begin(), g.end());
        return g;
    };
    // Whether the gains lie on one line of slope +1 or -1 frames of ramp per
    // frame, limited to 0 ... 1, or stay at 0 or 1.
    auto one_ramp = [](const std::vector<double>& g) {
        for (int slope : {-1, 1}) {
            const double start = g[0] * 144;
            if (std::all_of(g.begin(), g.end(), [&, n = 0](double v) mutable {
                    return std::abs(v - std::clamp((start + slope * n++) / 144, 0.0, 1.0)) < 2.0 / 32767;
                }))
                return true;
        }
        return false;
    };

    // A stop during a block that began 64 frames into the fade-in: a
    // fade-out from the gain reached.
    vm->setIsPlaying(1);
    block(64);
    auto g = block(512, [&] { vm->setIsPlaying(0); });
    EXPECT_TRUE(one_ramp(g));
    EXPECT_NEAR(g[0], 64 / 144.0, 1e-4);
    EXPECT_EQ(g[64], 0.0);
    block(512);
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);

    // A play during a block that began at the top of the fade-out: the
    // fade-in goes on from the gain there, and the next block plays.
    vm->setIsPlaying(1);
    block(512);
    vm->setIsPlaying(0);
    g = block(512, [&] { vm->setIsPlaying(1); });
    EXPECT_TRUE(one_ramp(g));
    EXPECT_EQ(g[0], 1.0);
    EXPECT_EQ(widget.state(), Generator_Widget::PLAYING);
    block(512);

    // The same in short blocks, where each block is part of a ramp.
    vm->setIsPlaying(0);
    block(32);
    g = block(32, [&] { vm->setIsPlaying(1); });
    EXPECT_TRUE(one_ramp(g));
    g = block(32, [&] { vm->setIsPlaying(0); });
    EXPECT_TRUE(one_ramp(g));
    block(512);

    for (std::size_t n = 1; n < gains.size(); ++n)
        ASSERT_LE(std::abs(gains[n] - gains[n - 1]), 1.0 / 144 + 2.0 / 32767) << "frame " << n;
}

// A play request without a device stands until one comes; one that cannot
// be opened then returns the generator to stopped and says why.
TEST_F(GeneratorWidget, APlayThatCannotOpenReturnsToStoppedAndSaysSo) {
    veltrane::test::LogCapture log;
    vm->setIsPlaying(1);
    EXPECT_EQ(widget.state(), Generator_Widget::STARTING);
    EXPECT_TRUE(log.contains("WARNING generator: No output device: nothing to play"));
    EXPECT_EQ(vm->deviceName(), "No output device");

    // The devices listed anew: one that the (never started) audio library
    // cannot open.
    veltrane::audio::DeviceRecord device;
    device.name = "nowhere";
    device.max_output_channels = 2;
    device.index = 0;
    backend.output_devices.push_back(device);
    emit backend.devices_changed();
    EXPECT_EQ(vm->deviceName(), "nowhere");
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->isPlaying() == 0; }, 5000));
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    EXPECT_EQ(vm->outputError(), "Output failed");
    EXPECT_TRUE(log.contains("ERROR generator: Failed to open stream"));
    EXPECT_EQ(widget.stream(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !widget.busy(); }, 5000));
}

TEST_F(GeneratorWidget, ConversionToSixteenBits) {
    const struct {
        double x;
        int expected;
    } cases[] = {{1.0, 32767}, {-1.0, -32767}, {1.5, 32767}, {-1.5, -32767},
                 {0.5, 16383}, {-0.5, -16383}, {0.0, 0},     {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Generator_Widget::to_int16(c.x), c.expected) << c.x;
}

TEST_F(GeneratorWidget, EveryChannelGetsTheSameSamples) {
    vm->setGeneratorIndex(4);  // burst: 1.0 at frame 0 of every second
    vm->setIsPlaying(1);
    block();  // fade-in; the impulse at frame 0 is faded to nothing
    for (int channels : {1, 2, 6, 32}) {
        std::vector<std::int16_t> out(512 * channels, 99);
        widget.audio_callback(out.data(), 512, channels, nullptr, 0);
        for (int n = 0; n < 512; ++n)
            for (int c = 1; c < channels; ++c)
                ASSERT_EQ(out[n * channels + c], out[n * channels]) << channels << " channels, frame " << n;
        vm->setGeneratorIndex(0);
    }
    // Through the callback at full gain: the burst's impulse becomes 32767.
    vm->setGeneratorIndex(4);
    std::vector<std::int16_t> out(2 * 48000);
    widget.audio_callback(out.data(), 48000 - 512 * 5, 2, nullptr, 0);
    widget.audio_callback(out.data(), 512, 2, nullptr, 0);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], 0);
}

TEST_F(GeneratorWidget, SettingsRoundTripThroughTheSettingsFile) {
    vm->setGeneratorIndex(3);
    vm->sineGenerator()->setFrequency(1234.5);
    vm->sweepGenerator()->setStart_frequency(50);
    vm->sweepGenerator()->setStop_frequency(5000);
    vm->sweepGenerator()->setPeriod(2.5);
    vm->burstGenerator()->setPeriod(0.25);
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.beginGroup("Docks/Dock 1");
        veltrane::QSettingsStore store(settings);
        widget.saveState(store);
    }
    QSettings settings("Veltrane", "Veltrane");
    settings.beginGroup("Docks/Dock 1");
    EXPECT_EQ(settings.allKeys(),
              (QStringList{"burst period", "deviceName", "generator kind", "sine frequency", "sweep period",
                           "sweep start frequency", "sweep stop frequency"}));
    veltrane::QSettingsStore store(settings);
    Generator_Widget restored(&window, backend);
    restored.restoreState(store);
    auto* r = restored.generator_view_model();
    EXPECT_EQ(r->generatorIndex(), 3);
    EXPECT_EQ(r->sineGenerator()->frequency(), 1234.5);
    EXPECT_EQ(r->sweepGenerator()->start_frequency(), 50);
    EXPECT_EQ(r->sweepGenerator()->stop_frequency(), 5000);
    EXPECT_EQ(r->sweepGenerator()->period(), 2.5);
    EXPECT_EQ(r->burstGenerator()->period(), 0.25);
    // The restored sweep plays the restored parameters.
    // (adopted at the first maximum of the running sweep).
    auto* sweep = static_cast<SweepGenerator*>(restored.generator(3));
    std::vector<double> x(512);
    for (int first = 0; first < 48000; first += 512)
        sweep->signal(first, x);
    EXPECT_FALSE(sweep->has_pending());
    EXPECT_DOUBLE_EQ(sweep->params().T, SweepGenerator::computeParams(50, 5000, 2.5).T);
}

// The selected kind's settings, each as set, after whether it sounds.
TEST_F(GeneratorWidget, ExportsTheSelectedKindsSettings) {
    using Rows = std::vector<std::vector<std::string>>;
    vm->sineGenerator()->setFrequency(1000);
    vm->sweepGenerator()->setStart_frequency(50);
    vm->sweepGenerator()->setStop_frequency(5000.5);
    vm->sweepGenerator()->setPeriod(2.5);
    vm->burstGenerator()->setPeriod(0.25);
    struct Case {
        int index;
        Rows rows;
    } const cases[] = {
        {0, {{"sine", "playing", "0"}, {"sine", "frequency_hz", "1000"}}},
        {1, {{"white_noise", "playing", "0"}}},
        {2, {{"pink_noise", "playing", "0"}}},
        {3,
         {{"sweep", "playing", "0"},
          {"sweep", "start_frequency_hz", "50"},
          {"sweep", "stop_frequency_hz", "5000.5"},
          {"sweep", "period_s", "2.5"}}},
        {4, {{"burst", "playing", "0"}, {"burst", "period_s", "0.25"}}},
    };
    for (const Case& c : cases) {
        vm->setGeneratorIndex(c.index);
        Rows expected{{"kind", "parameter", "value"}};
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()), expected) << c.index;
    }
    // Playing from the first block on, not once the stop is asked for.
    vm->setGeneratorIndex(0);
    vm->setIsPlaying(1);
    block();
    EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()).at(1),
              (std::vector<std::string>{"sine", "playing", "1"}));
    vm->setIsPlaying(0);
    EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()).at(1),
              (std::vector<std::string>{"sine", "playing", "0"}));
}

TEST_F(GeneratorWidget, StoredValuesThatWouldBeUndefinedKeepTheDefaults) {
    struct Case {
        const char* key;
        QVariant value;
    };
    const Case bad[] = {{"generator kind", 5},
                        {"generator kind", -1},
                        {"generator kind", "sine"},
                        {"sine frequency", 0.0},
                        {"sine frequency", "nan"},
                        {"sine frequency", -3.0},
                        {"sweep start frequency", 22000},  // equal to the stop
                        {"sweep stop frequency", 20.4},    // whole hertz: equal to the start
                        {"sweep start frequency", "inf"},
                        {"sweep period", 0},
                        {"sweep period", "nan"},
                        {"burst period", 0},
                        {"burst period", -1},
                        {"burst period", "x"},
                        {"deviceName", "no such device"}};
    for (const Case& c : bad) {
        veltrane::RememberedSettings store;
        store.setValue(c.key, c.value);
        Generator_Widget restored(&window, backend);
        restored.restoreState(store);
        auto* r = restored.generator_view_model();
        EXPECT_EQ(r->generatorIndex(), 0) << c.key;
        EXPECT_EQ(r->sineGenerator()->frequency(), 440.0) << c.key;
        EXPECT_EQ(r->sweepGenerator()->start_frequency(), 20.0) << c.key;
        EXPECT_EQ(r->sweepGenerator()->stop_frequency(), 22000.0) << c.key;
        EXPECT_EQ(r->sweepGenerator()->period(), 1.0) << c.key;
        EXPECT_EQ(r->burstGenerator()->period(), 1.0) << c.key;
    }
    // Whole hertz, and a pair that swaps start and stop.
    veltrane::RememberedSettings store;
    store.setValue("sweep start frequency", 22000.9);
    store.setValue("sweep stop frequency", "20");
    Generator_Widget restored(&window, backend);
    restored.restoreState(store);
    EXPECT_EQ(restored.generator_view_model()->sweepGenerator()->start_frequency(), 22000.0);
    EXPECT_EQ(restored.generator_view_model()->sweepGenerator()->stop_frequency(), 20.0);
}

// What tests and scripts set reaches the view models the dock shows; what is
// set in the dock (QML sets the view models) is what the settings hold and
// save.
TEST_F(GeneratorWidget, SettingsAndViewModelsAgree) {
    veltrane::views::ViewSettings& s = widget.settings();
    EXPECT_TRUE(s.set("generator kind", 3));
    EXPECT_FALSE(s.set("generator kind", 5));
    EXPECT_EQ(vm->generatorIndex(), 3);
    EXPECT_TRUE(s.set("sine frequency", 1000.5));
    EXPECT_FALSE(s.set("sine frequency", 30000.0));
    EXPECT_EQ(vm->sineGenerator()->frequency(), 1000.5);
    EXPECT_TRUE(s.set("sweep period", 2.5));
    EXPECT_TRUE(s.set("burst period", 0.25));
    EXPECT_EQ(vm->sweepGenerator()->period(), 2.5);
    EXPECT_EQ(vm->burstGenerator()->period(), 0.25);
    EXPECT_TRUE(s.set("sweep start frequency", 500));
    EXPECT_EQ(vm->sweepGenerator()->start_frequency(), 500.0);
    // A stop equal to the start would make the sweep undefined: refused,
    // and the setting stays as the sweep is.
    s.set("sweep stop frequency", 500);
    EXPECT_EQ(vm->sweepGenerator()->stop_frequency(), 22000.0);
    EXPECT_EQ(s.real("sweep stop frequency"), 22000.0);

    vm->setGeneratorIndex(1);
    vm->sineGenerator()->setFrequency(880.25);
    vm->sweepGenerator()->setFrequencies(7000, 70);  // both at once, swapped
    vm->burstGenerator()->setPeriod(0.125);
    EXPECT_EQ(s.integer("generator kind"), 1);
    EXPECT_EQ(s.real("sine frequency"), 880.25);
    EXPECT_EQ(s.real("sweep start frequency"), 7000.0);
    EXPECT_EQ(s.real("sweep stop frequency"), 70.0);
    EXPECT_EQ(vm->sweepGenerator()->start_frequency(), 7000.0);
    EXPECT_EQ(vm->sweepGenerator()->stop_frequency(), 70.0);
    EXPECT_EQ(s.real("burst period"), 0.125);
}

// The output device's list changes at run time: a dialog of its own, shown
// by the dock's settings button and gone with the widget.
TEST_F(GeneratorWidget, TheSettingsDialogChoosesTheOutputDevice) {
    QPointer<QDialog> dialog;
    {
        Generator_Widget other(&window, backend);
        other.settings_called(false);
        dialog = other.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(other.settings().dialog(), dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Generator settings");
        EXPECT_TRUE(dialog->findChild<QComboBox*>("comboBox_outputDevice"));
    }
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(GeneratorWidget, TheCallbackRunsAgainstRequestsFromTheGuiThread) {
    // The shared state under concurrent use (run under ThreadSanitizer too).
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> bad{false};
    std::thread audio([&] {
        std::vector<std::int16_t> out(512 * 2);
        while (!done.load()) {
            widget.audio_callback(out.data(), 512, 2, nullptr, paOutputUnderflow);
            for (std::int16_t v : out)
                if (v < -32767)
                    bad = true;
            ++blocks;
        }
    });
    for (int i = 0; i < 2000 || blocks < 2000; ++i) {
        vm->setIsPlaying(i % 3 != 0);
        vm->setGeneratorIndex(i % 5);
        vm->sineGenerator()->setFrequency(100.0 + i % 50);
        vm->sweepGenerator()->setStop_frequency(1000.0 + i % 7);
        vm->burstGenerator()->setPeriod(0.001 * (1 + i % 9));
        widget.poll_callback();
    }
    done = true;
    audio.join();
    EXPECT_FALSE(bad.load());
    vm->setIsPlaying(0);
    std::vector<std::int16_t> out(512 * 2);
    widget.audio_callback(out.data(), 512, 2, nullptr, 0);
    widget.audio_callback(out.data(), 512, 2, nullptr, 0);
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
}
