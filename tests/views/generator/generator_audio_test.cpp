// The generator on the loopback sound server: its output comes back through
// the capture of the sink's monitor.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QErrorMessage>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <vector>

#include "audio/audiobackend.h"
#include "testutil.h"
#include "views/generator/generatorsettingsdialog.h"
#include "views/generator/generatorviewmodel.h"
#include "views/generator/generatorwidget.h"

using namespace veltrane::generators;
using veltrane::Array2D;
using veltrane::audio::AudioBackend;
using veltrane::audio::OutputStream;

namespace {

// Captured first-channel samples, fed by display ticks.
class Capture {
public:
    explicit Capture(AudioBackend& backend) : m_backend(backend) {
        QObject::connect(&backend, &AudioBackend::new_data_available, [this](const Array2D& b, double, bool) {
            const auto row = b.row(0);
            samples.insert(samples.end(), row.begin(), row.end());
        });
        backend.restart();
    }
    ~Capture() { m_backend.pause(); }

    // Runs display ticks until `predicate` holds or `seconds` pass.
    template <class Pred>
    bool until(double seconds, Pred predicate) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000) {
            m_backend.fetchAudioData();
            if (predicate())
                return true;
            QTest::qWait(10);
        }
        return false;
    }
    // RMS in dB FS of the last `frames` captured.
    double rms_db(std::size_t frames) const {
        if (samples.size() < frames)
            return -999;
        double sum = 0;
        for (std::size_t i = samples.size() - frames; i < samples.size(); ++i)
            sum += samples[i] * samples[i];
        return 10 * std::log10(sum / frames + 1e-30);
    }

    std::vector<double> samples;

private:
    AudioBackend& m_backend;
};

// The loopback sound server suspended (as a hung server) while alive.
class SuspendedServer {
public:
    SuspendedServer()
        : m_pid(static_cast<pid_t>(
              veltrane::test::loopback_server_pid(qEnvironmentVariable("VELTRANE_RIG_DIR")))) {
        m_ok = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0;
    }
    ~SuspendedServer() { resume(); }
    void resume() {
        if (m_ok)
            ::kill(m_pid, SIGCONT);
        m_ok = false;
    }
    bool ok() const { return m_ok; }

private:
    pid_t m_pid;
    bool m_ok = false;
};

// The largest step between neighbouring captured samples from `from` on,
// and how many samples lie between the last one above `loud` and the first
// of 48 in a row below `quiet`.
struct Ending {
    double largestStep = 0;
    std::size_t fadeFrames = 0;
    bool found = false;
};
Ending ending(const std::vector<double>& x, std::size_t from, double loud, double quiet) {
    Ending e;
    std::size_t lastLoud = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i) {
        e.largestStep = std::max(e.largestStep, std::abs(x[i] - x[i - 1]));
        if (std::abs(x[i]) > loud)
            lastLoud = i;
    }
    for (std::size_t i = lastLoud; lastLoud > from && i + 48 <= x.size(); ++i)
        if (std::all_of(x.begin() + i, x.begin() + i + 48, [&](double v) { return std::abs(v) < quiet; })) {
            e.fadeFrames = i - lastLoud;
            e.found = true;
            break;
        }
    return e;
}

}  // namespace

TEST(GeneratorOnLoopback, OpensOnPlayAndReleasesTheDeviceAfterTheFade) {
    veltrane::test::LogCapture log;
    AudioBackend backend;
    ASSERT_GE(backend.output_devices.size(), 2u);
    const int openBefore = OutputStream::open_count();
    QWidget window;
    Generator_Widget widget(&window, backend);
    ASSERT_TRUE(widget.device());
    EXPECT_EQ(*widget.device(), backend.output_devices.front());
    EXPECT_EQ(widget.settings_dialog()->comboBox_outputDevice()->currentIndex(), 0);
    // Idle: nothing held.
    EXPECT_EQ(widget.stream(), nullptr);
    EXPECT_EQ(OutputStream::open_count(), openBefore);

    Capture capture(backend);
    auto* vm = widget.generator_view_model();
    vm->sineGenerator()->setFrequency(2000);
    vm->setIsPlaying(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.stream() != nullptr; }, 3000));
    EXPECT_TRUE(widget.stream()->active());
    EXPECT_TRUE(log.contains("Opening the stream for device '" +
                             backend.output_devices.front().name.toStdString() + "'"));
    EXPECT_EQ(log.count("Stream opened successfully"), 1);
    EXPECT_TRUE(capture.until(10, [&] { return capture.rms_db(4800) > -20; }));
    // A full-scale sine: -3.01 dB FS RMS.
    EXPECT_TRUE(capture.until(5, [&] { return std::abs(capture.rms_db(24000) + 3.01) < 0.1; }))
        << capture.rms_db(24000);

    vm->setIsPlaying(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.stream() == nullptr && !widget.busy(); }, 5000));
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    EXPECT_TRUE(log.contains("stopping 0.003000 512"));
    EXPECT_EQ(OutputStream::open_count(), openBefore);
    // With the device released and the capture closed, the audio library
    // can list devices again.
    backend.close();
    EXPECT_TRUE(backend.refresh_devices());
    ASSERT_TRUE(widget.device());
    EXPECT_EQ(widget.device()->name, backend.output_devices.front().name);

    // The generator plays on the device as listed anew; no new listing
    // while it plays, which would cut the tone.
    vm->setIsPlaying(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.state() == Generator_Widget::PLAYING; }, 5000));
    EXPECT_FALSE(backend.refresh_devices());
    vm->setIsPlaying(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !widget.busy(); }, 5000));
    widget.cleanup();
}

TEST(GeneratorOnLoopback, APlayDuringTheSilenceAfterTheFadeKeepsTheStream) {
    AudioBackend backend;
    QWidget window;
    Generator_Widget widget(&window, backend);
    auto* vm = widget.generator_view_model();
    vm->setIsPlaying(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.state() == Generator_Widget::PLAYING; }, 5000));
    vm->setIsPlaying(0);
    // Without the event loop, so the GUI thread does not act on the fade's end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (widget.state() != Generator_Widget::STOPPED && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(widget.state(), Generator_Widget::STOPPED);
    OutputStream* stream = widget.stream();
    ASSERT_NE(stream, nullptr);
    vm->setIsPlaying(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.state() == Generator_Widget::PLAYING; }, 5000));
    EXPECT_EQ(widget.stream(), stream);
    EXPECT_TRUE(stream->active());
    vm->setIsPlaying(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.stream() == nullptr; }, 5000));
}

TEST(GeneratorOnLoopback, ADeviceChangeMovesThePlaybackAndARefusedDeviceRevertsToThePreviousOne) {
    veltrane::test::LogCapture log;
    AudioBackend backend;
    ASSERT_GE(backend.output_devices.size(), 2u);
    // A device that cannot take 16-bit output: as many channels as no device has.
    auto refusing = backend.output_devices.front();
    refusing.name = "refusing";
    refusing.max_output_channels = 100000;
    backend.output_devices.push_back(refusing);
    QWidget window;
    Generator_Widget widget(&window, backend);
    QComboBox* combo = widget.settings_dialog()->comboBox_outputDevice();
    ASSERT_EQ(combo->count(), static_cast<int>(backend.output_devices.size()));
    Capture capture(backend);
    auto* vm = widget.generator_view_model();
    vm->setIsPlaying(1);
    ASSERT_TRUE(capture.until(10, [&] { return capture.rms_db(4800) > -4; }));

    // Another device while playing: a fade-out there, a fade-in here.
    const auto second = backend.output_devices[1];
    combo->setCurrentIndex(1);
    EXPECT_TRUE(log.contains("Trying to write to output device '" + second.name.toStdString() + "'"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.device() && *widget.device() == second; }, 3000));
    EXPECT_TRUE(log.contains("INFO generator: Success"));
    EXPECT_EQ(vm->deviceName(), second.name);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return widget.stream() && widget.state() == Generator_Widget::PLAYING; }, 3000));
    EXPECT_EQ(log.count("Opening the stream for device '" + second.name.toStdString() + "'"), 1);
    const std::size_t before = capture.samples.size();
    EXPECT_TRUE(capture.until(
        10, [&] { return capture.samples.size() > before + 9600 && capture.rms_db(4800) > -4; }));

    // The refusing device: the message, and back to the second device, still playing.
    combo->setCurrentIndex(combo->count() - 1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return widget.error_message() && widget.error_message()->isVisible(); }, 3000));
    EXPECT_EQ(widget.error_message()->windowTitle(), "Output device error");
    const QString text = widget.error_message()->findChild<QTextEdit*>()->toPlainText();
    EXPECT_TRUE(
        text.startsWith("Impossible to use the selected output device, reverting to the previous one. "
                        "Reason is: Format is not supported: "))
        << text.toStdString();
    EXPECT_TRUE(log.contains("ERROR generator: Format is not supported: "));
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(*widget.device(), second);
    EXPECT_TRUE(widget.stream()->active());
    const std::size_t after = capture.samples.size();
    EXPECT_TRUE(capture.until(
        10, [&] { return capture.samples.size() > after + 9600 && capture.rms_db(4800) > -4; }));

    // While stopped, a device change opens nothing.
    vm->setIsPlaying(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.stream() == nullptr; }, 5000));
    combo->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *widget.device() == backend.output_devices.front(); }, 3000));
    EXPECT_EQ(widget.stream(), nullptr);
    widget.cleanup();
}

// The dock closing or switching its view while the generator plays: the
// tone fades out before the stream goes.
TEST(GeneratorOnLoopback, CleanupWhilePlayingFadesOut) {
    AudioBackend backend;
    Capture capture(backend);
    QWidget window;
    auto widget = std::make_unique<Generator_Widget>(&window, backend);
    auto* vm = widget->generator_view_model();
    vm->sineGenerator()->setFrequency(1000);
    vm->setIsPlaying(1);
    ASSERT_TRUE(capture.until(10, [&] { return capture.rms_db(4800) > -4; }));
    const std::size_t before = capture.samples.size();
    const auto start = std::chrono::steady_clock::now();
    widget->cleanup();
    EXPECT_LT(std::chrono::steady_clock::now() - start, Generator_Widget::kFadeWaitLimit);
    widget.reset();
    ASSERT_TRUE(capture.until(5, [&] { return capture.samples.size() > before + 24000; }));
    // A 1 kHz sine steps by at most 2 pi 1000 / 48000 = 0.13 per frame, the
    // fade adds 1 / 144; a cut would step by up to 1 at once.
    const Ending e = ending(capture.samples, before, 0.9, 0.05);
    ASSERT_TRUE(e.found) << "no tone before the cleanup, or no silence after it";
    EXPECT_LE(e.largestStep, (2 * M_PI * 1000 / 48000 + 1.0 / 144) * 1.05);
    EXPECT_GE(e.fadeFrames, 110u) << "the tone ended faster than the fade";
}

// A sound server that hangs (suspended) never holds up the GUI thread: not
// a stop, not a new Generator dock restoring its device; a stream that
// stops calling back is an output lost, shown and logged; and once the
// server is back, play works again.
TEST(GeneratorOnLoopback, AHungServerNeverHoldsTheWindowAndALostOutputIsShown) {
    using namespace std::chrono_literals;
    veltrane::test::LogCapture log;
    AudioBackend backend;
    QWidget window;
    Generator_Widget widget(&window, backend);
    auto* vm = widget.generator_view_model();
    vm->setIsPlaying(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.state() == Generator_Widget::PLAYING; }, 5000));
    {
        SuspendedServer suspended;
        ASSERT_TRUE(suspended.ok());
        QTest::qWait(100);
        auto t = std::chrono::steady_clock::now();
        vm->setIsPlaying(0);
        EXPECT_LT(std::chrono::steady_clock::now() - t, 300ms);
        // The callback stalls: after the watchdog's time, the output is lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->outputError() == "Output lost"; }, 6000));
        EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
        EXPECT_EQ(vm->isPlaying(), 0);
        EXPECT_TRUE(log.contains("ERROR generator: Output lost: the output device stopped calling back"));

        // A Generator dock created now, restoring a stored device.
        t = std::chrono::steady_clock::now();
        Generator_Widget other(&window, backend);
        veltrane::RememberedSettings stored;
        stored.setValue("deviceName", backend.get_readable_output_devices_list().at(1));
        other.restoreState(stored);
        other.generator_view_model()->setIsPlaying(1);
        EXPECT_LT(std::chrono::steady_clock::now() - t, 1000ms);
        other.cleanup();
        EXPECT_LT(std::chrono::steady_clock::now() - t, 1000ms + Generator_Widget::kFadeWaitLimit);
    }
    // Back: a fresh stream plays.
    log.clear();
    vm->setIsPlaying(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.state() == Generator_Widget::PLAYING; }, 10000))
        << widget.state();
    EXPECT_EQ(vm->outputError(), "");
    vm->setIsPlaying(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !widget.busy(); }, 10000));
}
