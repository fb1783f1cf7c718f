// Runs against the private loopback sound server: a 1 kHz sine of amplitude
// 0.5 is played into its sink and captured from the sink's monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "audio/audiobackend.h"
#include "testutil.h"

using veltrane::Array2D;
using veltrane::audio::AudioBackend;
using veltrane::audio::DeviceRecord;

namespace {

// Plays the loopback tone for the whole test program: the tone starts once before the first test
// and stops after the last, so every test captures the same signal.
class LoopbackToneEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The ASSERT fails the environment setup if the tone process could not be started, instead
        // of letting each test time out waiting for audio.
        m_tone = std::make_unique<veltrane::test::LoopbackTone>(QStringList{"sine", "1000", "vol", "0.5"});
        ASSERT_TRUE(m_tone->ok());
    }
    // Resetting the pointer destroys the tone, ending the playback after all tests.
    void TearDown() override { m_tone.reset(); }

private:
    std::unique_ptr<veltrane::test::LoopbackTone> m_tone;
};

// Registration at static initialisation makes the environment run before any test; gtest takes
// ownership of the object, and the returned pointer is kept only to force that initialisation.
const auto* const kTone = ::testing::AddGlobalTestEnvironment(new LoopbackToneEnvironment);

// Runs display ticks until `predicate` holds or `seconds` pass.
template <class Pred>
bool tick_until(AudioBackend& backend, double seconds, Pred predicate) {
    QElapsedTimer t;
    t.start();
    // elapsed() is in milliseconds, hence the factor 1000; the predicate is checked after every
    // tick, so a condition met on the first tick returns at once.
    while (t.elapsed() < seconds * 1000) {
        // The tests have no display timer, so this call plays that role: it drains the capture and
        // emits the blocks that the predicate then inspects.
        backend.fetchAudioData();
        if (predicate())
            return true;
        // qWait also runs the event loop, letting queued signals reach their slots between ticks.
        QTest::qWait(10);
    }
    return false;
}

// Records every block and its time, in emission order; the overflow flag is ignored. The lambda
// captures this, so a Collector must be declared after its backend and live as long as the test.
struct Collector {
    explicit Collector(AudioBackend& backend) {
        QObject::connect(&backend, &AudioBackend::new_data_available,
                         [this](const Array2D& b, double t, bool) {
                             blocks.push_back(b);
                             times.push_back(t);
                         });
    }
    std::vector<Array2D> blocks;
    std::vector<double> times;
};

// Takes the mean square over row 0 of every block from index `from` on, then converts it to dB;
// the 1e-30 keeps the logarithm finite on pure silence.
double rms_dbfs(const std::vector<Array2D>& blocks, std::size_t from) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t b = from; b < blocks.size(); ++b)
        for (double v : blocks[b].row(0)) {
            sum += v * v;
            ++n;
        }
    return 10 * std::log10(sum / static_cast<double>(n) + 1e-30);
}

}  // namespace

TEST(BackendOnLoopback, ListsDefaultDeviceFirstWithItsDisplayString) {
    AudioBackend backend;
    // Both the default and the pulse entry must be listed.
    ASSERT_GE(backend.input_devices.size(), 2u);
    const QStringList names = backend.get_readable_devices_list();
    // The default device is listed first, with a "(default)" suffix added to its display string.
    EXPECT_EQ(names.first(), "default (32 channels) (ALSA)  (default)");
    EXPECT_TRUE(names.contains("pulse (32 channels) (ALSA) "));
    EXPECT_EQ(backend.get_readable_output_devices_list().first(), "default (32 channels) (ALSA)  (default)");
    ASSERT_TRUE(backend.device.has_value());
    // A fresh backend opens the default device and uses channels 0 and 1.
    EXPECT_EQ(backend.get_readable_current_device(), 0);
    EXPECT_EQ(backend.get_current_first_channel(), 0);
    EXPECT_EQ(backend.get_current_second_channel(), 1);
    EXPECT_EQ(backend.nchannels_max, 32);
}

TEST(BackendOnLoopback, CapturesTheToneAtTheRightLevelAndRate) {
    AudioBackend backend;
    Collector c(backend);
    backend.restart();
    // The first block may take a while, as the server starts the stream on demand.
    ASSERT_TRUE(tick_until(backend, 5.0, [&] { return !c.blocks.empty(); })) << "no capture within 5 s";

    // 280 blocks of 512 frames at 48 kHz is about 3 s of audio, enough for a level average and the
    // step check below.
    ASSERT_TRUE(tick_until(backend, 30.0, [&] { return c.blocks.size() > 280; }))
        << c.blocks.size() << " blocks";

    // Skip the first second: the stream may start on silence.
    const double level = rms_dbfs(c.blocks, std::min<std::size_t>(94, c.blocks.size() / 2));
    // A sine of amplitude 0.5 has RMS 0.5/√2 ≈ 0.354, that is about -9.03 dBFS; starting from
    // block 94 skips 94 × 512 / 48000 ≈ 1.0 s.
    EXPECT_NEAR(level, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
    // Block times never go back; once the start-time correction is over
    // (100000 frames) they step exactly 512 frames.
    for (std::size_t i = 1; i < c.times.size(); ++i)
        EXPECT_GE(c.times[i], c.times[i - 1]) << i;
    // The step check below starts at block 200, so at least 30 steps must follow it.
    ASSERT_GT(c.times.size(), 230u);
    // From block 200 on, 200 × 512 = 102400 frames have been read, past the 100000-frame
    // correction window.
    for (std::size_t i = 200; i < c.times.size(); ++i)
        EXPECT_NEAR(c.times[i] - c.times[i - 1], 512.0 / 48000.0, 1e-6) << i;
}

TEST(BackendOnLoopback, PauseStopsTheFlowAndRestartResumes) {
    AudioBackend backend;
    Collector c(backend);
    backend.restart();
    ASSERT_TRUE(tick_until(backend, 5.0, [&] { return c.blocks.size() > 20; }));
    backend.pause();
    // Blocks captured before pause() may still sit in the ring, so they are delivered first; the
    // count taken after that must then stay put.
    tick_until(backend, 0.3, [] { return false; });  // drain what was captured before the stop
    const std::size_t paused = c.blocks.size();
    tick_until(backend, 1.0, [] { return false; });
    EXPECT_EQ(c.blocks.size(), paused);
    backend.restart();
    EXPECT_TRUE(tick_until(backend, 5.0, [&] { return c.blocks.size() > paused + 20; }));
}

TEST(BackendOnLoopback, SwitchesDevicesAndRollsBackOnFailure) {
    veltrane::test::LogCapture log;
    AudioBackend backend;
    Collector c(backend);
    backend.restart();

    // select_input_device returns whether the switch worked and the index of the device now in
    // use.
    auto [ok, index] = backend.select_input_device(1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(backend.get_readable_current_device(), 1);
    ASSERT_TRUE(tick_until(backend, 5.0, [&] { return c.blocks.size() > 10; }));

    // A device that cannot be opened leaves the current one capturing.
    DeviceRecord broken = backend.input_devices[0];
    // An index no device has makes the open fail, while the rest of the record is copied from a
    // real device.
    broken.index = 4242;
    broken.name = "broken <device>";
    backend.input_devices.push_back(broken);
    // The appended entry is the last in the list, which is the position named in the expected log
    // line.
    auto [ok2, index2] = backend.select_input_device(static_cast<int>(backend.input_devices.size()) - 1);
    EXPECT_FALSE(ok2);
    // On failure the returned index is the device still in use, not the one asked for.
    EXPECT_EQ(index2, 1);
    EXPECT_EQ(log.count("Trying to open input device #2"), 1);
    EXPECT_TRUE(log.contains("ERROR audiobackend: Failed to open input device"));
    const std::size_t before = c.blocks.size();
    // The previous device still delivers blocks after the failed attempt.
    EXPECT_TRUE(tick_until(backend, 3.0, [&] { return c.blocks.size() > before + 20; }));
}

TEST(BackendOnLoopback, OutputStreamPlaysIntoTheLoopback) {
    AudioBackend backend;
    ASSERT_FALSE(backend.output_devices.empty());
    const DeviceRecord out = backend.output_devices.front();
    // The check may only report the format as unsupported; throwing would fail the test.
    EXPECT_NO_THROW(backend.is_output_format_supported(out, paInt16));
    std::atomic<long> frames{0};
    // The callback writes n frames of interleaved samples, so it clears n × channels values.
    auto stream = backend.open_output_stream(out, [&](std::int16_t* buf, unsigned long n, auto, auto) {
        std::fill(buf, buf + n * static_cast<unsigned long>(out.max_output_channels), std::int16_t{0});
        frames += static_cast<long>(n);
    });
    EXPECT_EQ(stream->channels(), out.max_output_channels);
    stream->start();
    QElapsedTimer t;
    t.start();
    // 48000 frames is one second at 48 kHz; polling every 20 ms gives up after 5 s.
    while (frames < 48000 && t.elapsed() < 5000)
        QTest::qWait(20);
    stream->stop();
    EXPECT_GE(frames.load(), 48000);
}

TEST(BackendOnLoopback, OutputStreamWithoutCallbackPlaysSilence) {
    // Without a callback the audio thread must not throw: the stream keeps
    // running while the capture goes on.
    AudioBackend backend;
    Collector c(backend);
    backend.restart();
    // An empty std::function stands for "no callback".
    auto stream = backend.open_output_stream(backend.output_devices.front(), {});
    stream->start();
    const std::size_t before = c.blocks.size();
    // Capture keeps flowing while the output stream plays silence.
    EXPECT_TRUE(tick_until(backend, 10.0, [&] { return c.blocks.size() > before + 100; }));
    EXPECT_TRUE(stream->active());
    stream->stop();
}

TEST(BackendOnLoopback, ASuspendedServerIsALostInputUntilFramesReturn) {
    const auto server =
        static_cast<pid_t>(veltrane::test::loopback_server_pid(qEnvironmentVariable("VELTRANE_RIG_DIR")));
    ASSERT_GT(server, 0);

    veltrane::test::LogCapture log;
    AudioBackend backend;
    Collector c(backend);
    QSignalSpy lost(&backend, &AudioBackend::input_lost_changed);
    backend.restart();
    ASSERT_TRUE(tick_until(backend, 5.0, [&] { return c.blocks.size() > 20; }));

    // SIGSTOP freezes the sound server, so no frames arrive while the backend keeps ticking.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    // The guard resumes the server even when an ASSERT below returns early, so a failure cannot
    // leave the server frozen for the following tests.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};
    // Input is reported lost once no audio has arrived for a second, as the expected log line
    // states.
    EXPECT_TRUE(tick_until(backend, 10.0, [&] { return backend.input_lost(); }));
    EXPECT_TRUE(log.contains("ERROR audiobackend: Input lost: no audio received for a second"));
    ASSERT_EQ(::kill(server, SIGCONT), 0);
    EXPECT_TRUE(tick_until(backend, 10.0, [&] { return !backend.input_lost(); }));
    // Exactly two changes: lost on the freeze, found again on resume.
    EXPECT_EQ(lost.count(), 2);
    EXPECT_TRUE(log.contains("Input delivers again"));
}
