// Playback in the whole main window: a captured tone played back into the
// loopback sink and recorded there by an independent recorder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/mainwindowviewmodel.h"
#include "app/veltranemainwindow.h"
#include "playback/player.h"
#include "testutil.h"
#include "views/levels/leveldata.h"

using veltrane::app::Veltrane;

namespace {

// Channel 0 of a 16-bit stereo WAV file written by parecord, full scale 1.
std::vector<double> read_wav_left(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    // The data chunk runs to the end of the file (a recorder that was stopped
    // may not have written its size).
    const int data = all.indexOf("data");
    if (data < 0)
        return {};
    std::vector<double> left;
    for (qsizetype i = data + 8; i + 4 <= all.size(); i += 4) {
        std::int16_t v;
        std::memcpy(&v, all.constData() + i, 2);
        left.push_back(v / 32768.0);
    }
    return left;
}

}  // namespace

TEST(PlaybackLive, ReplaysTheCapturedToneAtItsLevelAndReturnsToStopped) {
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("AudioBackend/historyLength", 4);
        settings.setValue("AudioBackend/showPlayback", 2);
    }
    veltrane::test::LogCapture log;
    auto window = std::make_unique<Veltrane>();
    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* model = window->viewModel()->playback_control_view_model();
    auto* player = window->playbackPlayer();
    EXPECT_EQ(player->history_sec(), 4);
    auto* controls = window->quickView()->rootObject()->findChild<QQuickItem*>("playback_controls");
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->isVisible());

    {
        // 440 Hz at -12 dB FS (peak), longer than the history.
        veltrane::test::LoopbackTone tone({"sine", "440", "vol", "0.251189"});
        ASSERT_TRUE(tone.ok());
        auto* levels = window->viewModel()->level_view_model();
        ASSERT_TRUE(QTest::qWaitFor([&] { return levels->level_data()->level_max() > -20.0; }, 10000));
        const std::int64_t from = player->offset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->offset() > from + 5 * 48000; }, 15000));
        // The playback view's record switch pauses the capture.
        model->set_recording(false);
        EXPECT_FALSE(window->recording());
        EXPECT_FALSE(window->viewModel()->toolbar_view_model()->recording());
    }
    EXPECT_EQ(player->recorded_len(), 4 * 48000);
    EXPECT_EQ(model->get_recording_start_time(), -4.0);

    QTemporaryDir recordDir;
    const QString wav = recordDir.filePath("replay.wav");
    QProcess recorder;
    recorder.start("parecord", {"--device=" + qEnvironmentVariable("VELTRANE_LOOPBACK_SINK") + ".monitor",
                                "--rate=48000", "--channels=2", "--format=s16le", "--file-format=wav", wav});
    ASSERT_TRUE(recorder.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(wav).size() > 48000; }, 10000));

    model->set_playing(true);
    EXPECT_FALSE(player->is_stopped());
    // Half-way: the controls as they look while playing.
    // Stopped reads 0: wait for a position inside the replayed span.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const double at = model->get_position();
            return at > -2.0 && at < -0.5;
        },
        10000));
    const QImage shot = window->quickView()->grabWindow();
    const QRectF area = controls->mapRectToScene(QRectF(0, 0, controls->width(), controls->height()));
    shot.copy(area.toAlignedRect()).save(veltrane::test::artifact_path("playback_controls.png"));
    shot.save(veltrane::test::artifact_path("playback_window.png"));

    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->get_playing(); }, 15000));
    EXPECT_TRUE(player->is_stopped());
    EXPECT_EQ(model->get_position(), 0.0);
    EXPECT_EQ(log.count("Reached end of playback"), 1);
    // Some silence after the end, then the recorder stops.
    const qint64 size = QFile(wav).size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(wav).size() > size + 4 * 48000; }, 10000));
    recorder.terminate();
    recorder.waitForFinished(5000);

    const std::vector<double> left = read_wav_left(wav);
    ASSERT_GT(left.size(), 5u * 48000);
    std::size_t first = left.size(), last = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::abs(left[i]) > 0.05) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last);
    // A few blocks may be missing when the loaded machine overflows the capture.
    EXPECT_NEAR(static_cast<double>(last - first) / 48000.0, 4.0, 0.05);
    // Level and frequency away from the edges.
    const std::size_t a = first + 4800, b = last - 4800;
    double sum = 0.0;
    for (std::size_t i = a; i < b; ++i)
        sum += left[i] * left[i];
    const double peakDb = 20.0 * std::log10(std::sqrt(2.0 * sum / static_cast<double>(b - a)));
    EXPECT_NEAR(peakDb, -12.0, 0.5);
    // The strongest frequency near 440 Hz, by a direct DFT in 0.1 Hz steps
    // (a dropout under load shifts no spectral peak).
    double best = 0.0, bestPower = -1.0;
    for (double f = 420.0; f <= 460.0; f += 0.1) {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * M_PI * f / 48000.0;
        for (std::size_t i = a; i < b; ++i) {
            re += left[i] * std::cos(w * static_cast<double>(i));
            im += left[i] * std::sin(w * static_cast<double>(i));
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    EXPECT_NEAR(best, 440.0, 0.5);

    window->close();
}
