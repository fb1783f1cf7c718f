// A file analysed at full speed (read as fast as possible, drawn only now
// and then) gives the long-time levels and the loudness that playing it in
// real time gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <sndfile.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "audio/audiobackend.h"
#include "audio/fileinput.h"
#include "docks/dock.h"
#include "testdockhost.h"
#include "viewqml.h"
#include "views/longlevels/longlevelwidget.h"
#include "views/loudness/loudnesswidget.h"

namespace {

using veltrane::audio::FileInput;

// 3 s of stereo: 1 kHz at -20 dB FS, then 500 Hz at -35 dB FS from 1.5 s
// (the levels change within the file), the right channel 6 dB lower.
std::string write_file(const QString& dir) {
    const std::string path = (dir + "/steps.wav").toStdString();
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    std::vector<float> data(2 * 144000);
    for (int i = 0; i < 144000; ++i) {
        const bool first = i < 72000;
        const double amplitude = std::sqrt(2.0) * std::pow(10.0, (first ? -20.0 : -35.0) / 20.0);
        const double v =
            amplitude * std::sin(2.0 * std::numbers::pi * (first ? 1000.0 : 500.0) * i / 48000.0);
        data[2 * std::size_t(i)] = float(v);
        data[2 * std::size_t(i) + 1] = float(v / 2.0);
    }
    sf_writef_float(f, data.data(), 144000);
    sf_close(f);
    return path;
}

struct Outcome {
    std::vector<double> levels;
    veltrane::views::LoudnessReading loudness;
};

// Long-time levels and loudness docks fed by the file, drawn every
// `drawEvery` reads; real time is paced by the clock.
Outcome analyse(const std::string& path, bool fullSpeed) {
    veltrane::test::TestDockHost host;
    host.window.setAttribute(Qt::WA_DontShowOnScreen);
    host.window.show();
    veltrane::audio::AudioBackend backend(veltrane::audio::AudioBackend::Mode::Detached);
    auto* levelsDock = new veltrane::docks::Dock(&host, "Dock 1", &host.engine, 7);
    auto* loudnessDock = new veltrane::docks::Dock(&host, "Dock 2", &host.engine, 10);
    host.manager->docks.append(levelsDock);
    host.manager->docks.append(loudnessDock);

    // The shortest response: the step within the file shows in the levels.
    if (auto* levels = qobject_cast<veltrane::views::LongLevelWidget*>(levelsDock->audiowidget.data()))
        levels->settings().set("RespTime", 1);

    FileInput input(QString::fromStdString(path), true, backend);
    QObject::connect(&input, &FileInput::new_data_available, &host.buffer,
                     &veltrane::audio::AudioBuffer::handle_new_data);
    input.set_play_through(false);
    input.set_full_speed(fullSpeed);
    input.play();
    for (int tick = 1; input.playing(); ++tick) {
        if (!fullSpeed || tick % 25 == 0)
            host.manager->canvasUpdate();
        input.fetch();
        QCoreApplication::processEvents();
        if (!fullSpeed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    host.manager->canvasUpdate();
    auto* levels = qobject_cast<veltrane::views::LongLevelWidget*>(levelsDock->audiowidget.data());
    auto* loudness = qobject_cast<veltrane::views::LoudnessWidget*>(loudnessDock->audiowidget.data());
    EXPECT_NE(levels, nullptr);
    EXPECT_NE(loudness, nullptr);
    if (!levels || !loudness)
        return {};
    return {levels->latest_levels(levels->level_count()), loudness->analysis().read()};
}

}  // namespace

TEST(FullSpeedAnalysis, SameLevelsAndLoudnessAsRealTime) {
    veltrane::test::register_view_types();
    QTemporaryDir dir;
    const std::string path = write_file(dir.path());
    const Outcome fast = analyse(path, true);
    const Outcome paced = analyse(path, false);

    ASSERT_FALSE(paced.levels.empty());
    ASSERT_EQ(fast.levels.size(), paced.levels.size());
    for (std::size_t i = 0; i < fast.levels.size(); ++i)
        ASSERT_NEAR(fast.levels[i], paced.levels[i], 1e-9) << i;
    // The step down within the file shows (its levels are checked elsewhere).
    const double loudest = *std::max_element(paced.levels.begin(), paced.levels.end());
    EXPECT_GT(loudest, -21.0);
    EXPECT_LT(paced.levels.back(), loudest - 5.0);

    EXPECT_NEAR(fast.loudness.integrated, paced.loudness.integrated, 1e-9);
    EXPECT_NEAR(fast.loudness.max_momentary, paced.loudness.max_momentary, 1e-9);
    EXPECT_DOUBLE_EQ(fast.loudness.programme_seconds, paced.loudness.programme_seconds);
    EXPECT_GT(paced.loudness.programme_seconds, 2.9);
}
