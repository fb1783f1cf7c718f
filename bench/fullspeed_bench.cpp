// Analysis of an audio file at full speed: a 10-minute stereo 48 kHz file
// (32-bit float WAV of noise) read, handed out block by block and analysed
// by the views of a first start and the level meters, drawn every 25 reads
// as the main window does while it runs. Reports the real-time factor and
// the cost per 512-frame block. VELTRANE_FULLSPEED_SECONDS sets another
// length.
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "app/qmlregistration.h"
#include "audio/audiobackend.h"
#include "audio/fileinput.h"
#include "docks/dock.h"
#include "docks/widgetregistry.h"
#include "views/levels/levelswidget.h"
#include "views/levels/levelviewmodel.h"

#include "bench_util.h"
// From the tests: a dock host without a main window.
#include "testdockhost.h"

using namespace veltrane;

namespace {

double file_seconds() {
    const char* text = std::getenv("VELTRANE_FULLSPEED_SECONDS");
    const double seconds = text ? std::atof(text) : 600.0;
    return seconds > 0.0 ? seconds : 600.0;
}

// Noise at -12 dB FS, the two channels different, written in pieces.
std::string write_file(const QString& dir, double seconds) {
    const std::string path = (dir + "/long.wav").toStdString();
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return {};
    const std::vector<double> source = bench::noise(2 * 48000);
    std::vector<float> piece(source.size());
    const auto total = static_cast<std::int64_t>(seconds * 48000);
    for (std::int64_t done = 0, k = 0; done < total; done += 48000, ++k) {
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] =
                static_cast<float>(0.25 * source[(i + static_cast<std::size_t>(k) * 7919) % source.size()]);
        sf_writef_float(f, piece.data(), std::min<std::int64_t>(48000, total - done));
    }
    sf_close(f);
    return path;
}

void BM_FullSpeedFirstStartLayout(benchmark::State& state) {
    app::register_qml_types();
    const double seconds = file_seconds();
    QTemporaryDir dir;
    const std::string path = write_file(dir.path(), seconds);
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }

    audio::AudioBackend backend(audio::AudioBackend::Mode::Detached);
    test::TestDockHost host;
    host.layout->setSize({1280, 760});
    host.window.setAttribute(Qt::WA_DontShowOnScreen);
    host.window.show();  // the docks repaint only while it is visible
    views::LevelViewModel levelModel;
    views::Levels_Widget levels(&host.window, &levelModel);
    levels.set_buffer(&host.buffer);
    QObject::connect(&host.buffer, &audio::AudioBuffer::new_data_available, &levels,
                     &views::Levels_Widget::handle_new_data);
    for (std::size_t i = 0; i < docks::DEFAULT_DOCKS.size(); ++i)
        host.manager->docks.append(
            new docks::Dock(&host, QString("Dock %1").arg(i), &host.engine, docks::DEFAULT_DOCKS[i]));

    std::int64_t blocks = 0;
    double wall = 0.0;
    for (auto _ : state) {
        audio::FileInput input(QString::fromStdString(path), true, backend);
        QObject::connect(&input, &audio::FileInput::new_data_available, &host.buffer,
                         &audio::AudioBuffer::handle_new_data);
        QObject::connect(&input, &audio::FileInput::new_data_available, [&blocks] { ++blocks; });
        input.set_play_through(false);
        input.set_full_speed(true);
        QElapsedTimer timer;
        timer.start();
        input.play();
        for (int tick = 1; input.playing(); ++tick) {
            if (tick % 25 == 0) {
                host.manager->canvasUpdate();
                levels.canvasUpdate();
            }
            input.fetch();
        }
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
        wall += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["x_realtime"] = seconds * static_cast<double>(state.iterations()) / wall;
    state.counters["us_per_block"] = wall * 1e6 / static_cast<double>(std::max<std::int64_t>(blocks, 1));
    state.counters["file_s"] = seconds;
}
BENCHMARK(BM_FullSpeedFirstStartLayout)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
