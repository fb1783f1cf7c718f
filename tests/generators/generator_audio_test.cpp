// The generator on the loopback sound server: its output comes back through
// the capture of the sink's monitor.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QErrorMessage>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <cmath>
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

}  // namespace

TEST(GeneratorOnLoopback, PlaysIntoTheCaptureAndStopsAfterTheFade) {
    veltrane::test::LogCapture log;
    AudioBackend backend;
    ASSERT_GE(backend.output_devices.size(), 2u);
    QWidget window;
    Generator_Widget widget(&window, backend);
    ASSERT_TRUE(widget.device());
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
    EXPECT_TRUE(capture.until(10, [&] { return capture.rms_db(4800) > -20; }));
    capture.until(0.5, [] { return false; });
    const double level = capture.rms_db(24000);
    std::printf("LEVEL %f\n", level);

    vm->setIsPlaying(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !widget.stream()->active(); }, 5000));
    EXPECT_EQ(widget.state(), Generator_Widget::STOPPED);
    EXPECT_TRUE(log.contains("stopping 0.003000 512"));
    widget.cleanup();
    EXPECT_EQ(widget.stream(), nullptr);
}
