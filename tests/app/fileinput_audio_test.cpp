// An audio file in place of the live input, in the whole main window: it
// feeds the history, the meters and the player as captured, errors return
// to the live input, and the history saves exactly what was captured.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include <sndfile.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/mainwindowviewmodel.h"
#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "audio/audiofilewriter.h"
#include "audio/fileinput.h"
#include "audio/filerecorder.h"
#include "playback/player.h"
#include "testutil.h"
#include "views/levels/leveldata.h"

using veltrane::app::Veltrane;

namespace {

std::vector<float> write_wav(const QString& path, int format, int rate, int channels,
                             std::vector<float> data) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    if (f) {
        sf_writef_float(f, data.data(),
                        static_cast<sf_count_t>(data.size() / static_cast<std::size_t>(channels)));
        sf_close(f);
    }
    return data;
}

std::vector<float> noise(std::size_t n) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(random);
    return v;
}

struct FileWindow : testing::Test {
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        {
            QSettings settings("Veltrane", "Veltrane");
            settings.setValue("AudioBackend/historyLength", 10);
        }
        window = std::make_unique<Veltrane>();
        window->resize(1000, 650);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        transport = window->viewModel()->file_transport_view_model();
    }
    void TearDown() override {
        window->close();
        window.reset();
    }
    QMessageBox* warning() const { return window->findChild<QMessageBox*>("file_warning"); }

    QTemporaryDir settingsDir;
    QTemporaryDir files;
    std::unique_ptr<Veltrane> window;
    veltrane::playback::FileTransportViewModel* transport = nullptr;
};

}  // namespace

// The file's frames reach the history exactly (a 48 kHz float file, paced
// by the clock), the transport shows it, and the saved history holds those
// very samples; closing brings the live capture back as it was.
TEST_F(FileWindow, FeedsTheHistoryAndSavesItExactlyThenReturnsToTheLiveInput) {
    ASSERT_TRUE(window->recording());
    const QString path = files.path() + "/noise.wav";
    const std::vector<float> source =
        write_wav(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, noise(48000));
    transport->set_play_through(false);
    ASSERT_TRUE(window->open_file(path));
    auto* file = window->fileInput();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(transport->active());
    EXPECT_EQ(transport->file_name(), "noise.wav");
    EXPECT_DOUBLE_EQ(transport->duration(), 1.0);
    auto* bar = window->quickView()->rootObject()->findChild<QQuickItem*>("file_transport_container");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->playing(); }, 8000));
    EXPECT_NEAR(transport->position(), 1.0, 1e-9);
    // The meters saw it (uniform noise of +-0.5: -10.8 dB FS RMS).
    EXPECT_GT(window->viewModel()->level_view_model()->level_data()->level_max(), -15.0);

    // 94 blocks: the file, then silence to the end of its last block.
    const QString saved = files.path() + "/history.wav";
    EXPECT_EQ(
        window->save_history(saved, static_cast<int>(veltrane::audio::AudioFileWriter::Format::WavFloat)),
        "");
    SF_INFO info{};
    SNDFILE* f = sf_open(saved.toUtf8().constData(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> back(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, back.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.channels, 1);
    ASSERT_GE(back.size(), 48128u);
    const std::size_t start = back.size() - 48128;
    EXPECT_TRUE(std::equal(source.begin(), source.end(), back.begin() + static_cast<std::ptrdiff_t>(start)));
    EXPECT_TRUE(std::all_of(back.end() - 128, back.end(), [](float v) { return v == 0.0f; }));

    // An unwritable place: told, nothing written.
    const QString refused = window->save_history(saved + "/inside.wav", 0);
    EXPECT_TRUE(refused.contains("Not a directory")) << refused.toStdString();

    transport->close_file();
    EXPECT_EQ(window->fileInput(), nullptr);
    EXPECT_FALSE(transport->active());
    EXPECT_TRUE(window->recording());
    // The live capture delivers again.
    const std::int64_t before = window->playbackPlayer()->offset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->playbackPlayer()->offset() > before + 48000; }, 10000));
}

// Recording to a file runs across the switch from the live input to a
// file: it ends with the file's very samples (then the silence that fills
// its last block), and the toolbar shows it while it runs.
TEST_F(FileWindow, RecordsTheInputAcrossAnOpenedFile) {
    const QString refused = window->start_record_to_file(files.path() + "/missing/take.wav");
    EXPECT_TRUE(refused.contains("No such file or directory")) << refused.toStdString();
    EXPECT_EQ(window->fileRecorder(), nullptr);

    const QString take = files.path() + "/take.wav";
    ASSERT_EQ(window->start_record_to_file(take), "");
    ASSERT_NE(window->fileRecorder(), nullptr);
    EXPECT_TRUE(transport->recording_to_file());
    auto* label = window->quickView()->rootObject()->findChild<QQuickItem*>("record_status_label");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->property("text").toString().startsWith("REC 0:0"));
    // Some of the live input first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->fileRecorder()->frames_pushed() >= 4800; }, 10000));

    const QString path = files.path() + "/noise.wav";
    const std::vector<float> source =
        write_wav(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, noise(24000));
    transport->set_play_through(false);
    ASSERT_TRUE(window->open_file(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->playing(); }, 8000));
    const std::int64_t pushed = window->fileRecorder()->frames_pushed();
    EXPECT_EQ(window->stop_record_to_file(), "");
    EXPECT_EQ(window->fileRecorder(), nullptr);
    EXPECT_FALSE(transport->recording_to_file());
    EXPECT_FALSE(label->isVisible());

    SF_INFO info{};
    SNDFILE* f = sf_open(take.toUtf8().constData(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> back(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, back.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.channels, 1);
    EXPECT_EQ(static_cast<std::int64_t>(info.frames), pushed);
    // 24000 frames fill 47 blocks less 64 frames.
    ASSERT_GE(back.size(), 24064u);
    const auto start = static_cast<std::ptrdiff_t>(back.size() - 24064);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), back.begin() + start));
    EXPECT_TRUE(std::all_of(back.end() - 64, back.end(), [](float v) { return v == 0.0f; }));
}

// Whatever goes wrong, the user is told and the live input is back.
TEST_F(FileWindow, ErrorsReturnToTheLiveInput) {
    const QString text = files.path() + "/notes.txt";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not audio\n");
    }
    // Dropped on the window.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(text)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->quickView(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->quickView(), &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return warning() != nullptr; }, 3000));
    EXPECT_TRUE(warning()->text().contains("notes.txt")) << warning()->text().toStdString();
    EXPECT_EQ(window->fileInput(), nullptr);
    EXPECT_TRUE(window->recording());
    delete warning();

    // A FLAC stream cut in the middle, and a file deleted while it plays.
    const QString cut = files.path() + "/cut.flac";
    write_wav(cut, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, noise(2 * 48000 * 4));
    ASSERT_EQ(::truncate(cut.toUtf8().constData(), QFileInfo(cut).size() / 4), 0);
    const QString gone = files.path() + "/gone.wav";
    write_wav(gone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, noise(44100 * 20));
    struct Case {
        QString path;
        const char* expected;
        std::function<void()> act;
    };
    const Case cases[] = {
        {cut, "Cannot read", [] {}},
        {gone, "is gone", [&] { QFile::remove(gone); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        transport->set_play_through(false);
        ASSERT_TRUE(window->open_file(c.path));
        c.act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->fileInput() == nullptr; }, 8000));
        ASSERT_NE(warning(), nullptr);
        EXPECT_TRUE(warning()->text().contains(c.expected)) << warning()->text().toStdString();
        EXPECT_TRUE(window->recording());
        EXPECT_FALSE(transport->active());
        delete warning();
    }
    const std::int64_t before = window->playbackPlayer()->offset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->playbackPlayer()->offset() > before + 48000; }, 10000));
}

// Played through the output device: the file paces itself by what the
// device has played, and the history's own playback waits meanwhile.
TEST_F(FileWindow, PlaysThroughTheOutputDevice) {
    const QString path = files.path() + "/tone.wav";
    std::vector<float> tone(44100 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0));
    write_wav(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, tone);
    transport->set_play_through(true);
    ASSERT_TRUE(window->open_file(path));
    auto* file = window->fileInput();
    EXPECT_TRUE(file->output_open());
    window->playbackPlayer()->play();
    EXPECT_TRUE(window->playbackPlayer()->is_stopped());
    // The generator waits too, while the file plays.
    auto& backend = veltrane::audio::AudioBackend::instance();
    EXPECT_TRUE(backend.output_claim().contains("plays through the output device"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->playing(); }, 10000));
    // Two seconds of sound take about two seconds to play.
    EXPECT_GT(clock.elapsed(), 1500);
    EXPECT_GT(window->viewModel()->level_view_model()->level_data()->level_max(), -15.0);
    // Played to its end: the output is free again.
    EXPECT_EQ(backend.output_claim(), "");
    transport->close_file();
    EXPECT_TRUE(window->recording());
}
