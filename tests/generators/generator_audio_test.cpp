// The generator on the loopback sound server: its output comes back through
// the capture of the sink's monitor.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QErrorMessage>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/audiobackend.h"
#include "generators/generator_settings_dialog.h"
#include "generators/generator_view_model.h"
#include "generators/generator_widget.h"
#include "testutil.h"

using namespace veltrane::generators;
using veltrane::Array2D;
using veltrane::audio::AudioBackend;

namespace {

// Captured first-channel samples, fed by display ticks.
class Capture {
public:
    // Connects before restart() so blocks from the restarted capture are collected; the destructor
    // pauses the capture it started.
    explicit Capture(AudioBackend& backend) : m_backend(backend) {
        // Keeps only row 0 of each block, appended in arrival order; the lambda captures this.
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
        // Each pass pulls pending audio, checks the predicate, then runs the event loop for 10 ms;
        // a predicate that already holds returns true on the first pass.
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
        // Too few samples yields -999, below every threshold used here, so predicates fail until
        // the window has filled.
        if (samples.size() < frames)
            return -999;
        double sum = 0;
        for (std::size_t i = samples.size() - frames; i < samples.size(); ++i)
            sum += samples[i] * samples[i];
        // Ten times log10 of the mean square gives power in dB. The 1e-30 keeps silence finite: an
        // all-zero window gives -300, not minus infinity. A full-scale sine has a mean square of
        // 0.5, which gives about -3.01.
        return 10 * std::log10(sum / frames + 1e-30);
    }

    // Public so tests can measure how far the capture has grown.
    std::vector<double> samples;

private:
    AudioBackend& m_backend;
};

}  // namespace

TEST(GeneratorOnLoopback, PlaysIntoTheCaptureAndStopsAfterTheFade) {
    veltrane::test::LogCapture log;
    AudioBackend backend;
    // The loopback setup must list at least two output devices.
    ASSERT_GE(backend.output_devices.size(), 2u);
    QWidget window;
    Generator_Widget widget(&window, backend);
    ASSERT_TRUE(widget.device());
    // Construction opens the first listed device; its stream exists but stays inactive until play.
    EXPECT_EQ(*widget.device(), backend.output_devices.front());
    EXPECT_TRUE(log.contains("Opening the stream for device '" +
                             backend.output_devices.front().name.toStdString() + "'"));
    EXPECT_EQ(log.count("Stream opened successfully"), 1);
    ASSERT_NE(widget.stream(), nullptr);
    EXPECT_FALSE(widget.stream()->active());
    EXPECT_EQ(widget.settings_dialog()->comboBox_outputDevice()->currentIndex(), 0);

    Capture capture(backend);
    auto* vm = widget.generator_view_model();
    vm->sineGenerator()->setFrequency(2000);
    vm->setIsPlaying(1);
    EXPECT_TRUE(widget.stream()->active());
    // The loose -20 dB bound over 4800 frames only shows that output has arrived; the exact level
    // is checked over a longer window next.
    EXPECT_TRUE(capture.until(10, [&] { return capture.rms_db(4800) > -20; }));
    // A full-scale sine: -3.01 dB FS RMS.
    EXPECT_TRUE(capture.until(5, [&] { return std::abs(capture.rms_db(24000) + 3.01) < 0.1; }))
        << capture.rms_db(24000);

    vm->setIsPlaying(0);
    // The stream goes inactive asynchronously, after the fade, hence the wait of up to 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !widget.stream()->active(); }, 5000));
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    EXPECT_TRUE(log.contains("stopping 0.003000 512"));
    // cleanup() releases the stream, after which stream() is null.
    widget.cleanup();
    EXPECT_EQ(widget.stream(), nullptr);
}

TEST(GeneratorOnLoopback, APlayRequestBeforeTheQueuedStopKeepsPlaying) {
    AudioBackend backend;
    QWidget window;
    Generator_Widget widget(&window, backend);
    ASSERT_NE(widget.stream(), nullptr);
    auto* vm = widget.generator_view_model();
    vm->setIsPlaying(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.state() == Generator_Widget::PLAYING; }, 5000));
    vm->setIsPlaying(0);
    // Without the event loop, so the GUI thread does not see the request yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Sleeps instead of qWaitFor, so no events are processed while the stop request becomes
    // visible.
    while (!widget.stop_requested() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(widget.stop_requested());
    // state() already reads STOPPED while the queued stop is still pending.
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    // A play request during that window must clear the pending stop and leave the stream running.
    vm->setIsPlaying(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widget.stop_requested(); }, 5000));
    EXPECT_TRUE(widget.stream()->active());
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.state() == Generator_Widget::PLAYING; }, 5000));
    // Stops again so the stream is inactive before the widget is destroyed.
    vm->setIsPlaying(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !widget.stream()->active(); }, 5000));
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
    // The combo lists every output device, including the appended one.
    ASSERT_EQ(combo->count(), static_cast<int>(backend.output_devices.size()));
    Capture capture(backend);
    auto* vm = widget.generator_view_model();
    vm->setIsPlaying(1);
    // -4 dB lies just below a full-scale sine's -3.01, which tells the generator's tone apart from
    // low-level audio.
    ASSERT_TRUE(capture.until(10, [&] { return capture.rms_db(4800) > -4; }));

    // Another device while playing: the new stream plays, the old is gone.
    const auto second = backend.output_devices[1];
    // Changing the index switches devices synchronously, so the log and device are checked without
    // waiting.
    combo->setCurrentIndex(1);
    EXPECT_TRUE(log.contains("Trying to write to output device '" + second.name.toStdString() + "'"));
    EXPECT_TRUE(log.contains("INFO generator: Success"));
    ASSERT_TRUE(widget.device());
    EXPECT_EQ(*widget.device(), second);
    EXPECT_EQ(vm->deviceName(), second.name);
    EXPECT_TRUE(widget.stream()->active());
    // Requiring 9600 samples beyond this count shows audio coming from the new stream, not
    // leftovers from the old one.
    const std::size_t before = capture.samples.size();
    EXPECT_TRUE(capture.until(
        10, [&] { return capture.samples.size() > before + 9600 && capture.rms_db(4800) > -4; }));

    // The refusing device: the message, and back to the second device, still playing.
    combo->setCurrentIndex(combo->count() - 1);
    ASSERT_NE(widget.error_message(), nullptr);
    EXPECT_TRUE(widget.error_message()->isVisible());
    EXPECT_EQ(widget.error_message()->windowTitle(), "Output device error");
    // The message body is read from the dialog's text widget and matched by prefix, since the
    // reason follows.
    const QString text = widget.error_message()->findChild<QTextEdit*>()->toPlainText();
    EXPECT_TRUE(
        text.startsWith("Impossible to use the selected output device, reverting to the previous one. "
                        "Reason is: Format is not supported: "))
        << text.toStdString();
    EXPECT_TRUE(log.contains("ERROR generator: Format is not supported: "));
    // The combo reverts to the second device and its stream keeps playing.
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(*widget.device(), second);
    EXPECT_TRUE(widget.stream()->active());
    const std::size_t after = capture.samples.size();
    EXPECT_TRUE(capture.until(
        10, [&] { return capture.samples.size() > after + 9600 && capture.rms_db(4800) > -4; }));

    // While stopped, a device change leaves the new stream stopped.
    vm->setIsPlaying(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widget.stream()->active(); }, 5000));
    // Selecting a device while stopped switches device but leaves the new stream inactive.
    combo->setCurrentIndex(0);
    EXPECT_EQ(*widget.device(), backend.output_devices.front());
    EXPECT_FALSE(widget.stream()->active());
    widget.cleanup();
    EXPECT_EQ(widget.stream(), nullptr);
}
