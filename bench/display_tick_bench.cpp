// One display tick of the program with three Scope docks and the level
// meters, on the GUI thread: the docks' repaint, the meters' tick, the fetch
// of one captured block from the capture ring, its push into the history,
// the meters and the three scopes handling it, and the refill of the three
// curves' scene-graph geometry that the next frame's synchronisation does.
#include <benchmark/benchmark.h>

#include <QSGNode>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/qmlregistration.h"
#include "audio/audiobackend.h"
#include "docks/dock.h"
#include "plotting/curve.h"
#include "plotting/plotcurve.h"
#include "plotting/scopedata.h"
#include "views/levels/levelswidget.h"
#include "views/levels/levelviewmodel.h"

// From the tests: a dock host without a main window.
#include "testdockhost.h"

using namespace veltrane;

namespace {

struct Exposed : plotting::PlotCurve {
    QSGNode* paint(QSGNode* old) { return updatePaintNode(old, nullptr); }
};

void BM_DisplayTickThreeScopesAndMeters(benchmark::State& state) {
    app::register_qml_types();
    constexpr int kChannels = 2;
    audio::AudioBackend backend(audio::AudioBackend::Mode::Detached);
    auto action = std::make_shared<audio::RecordingAction>(
        std::make_shared<audio::CaptureRingBuffer>(audio::AudioBackend::kCaptureRingFrames, kChannels));
    backend.attach_capture(action, kChannels);

    test::TestDockHost host;
    host.layout->setSize({1200, 800});
    host.window.setAttribute(Qt::WA_DontShowOnScreen);
    host.window.show();  // the docks repaint only while it is visible
    QObject::connect(&backend, &audio::AudioBackend::new_data_available, &host.buffer,
                     &audio::AudioBuffer::handle_new_data);
    views::LevelViewModel levelModel;
    views::Levels_Widget levels(&host.window, &levelModel);
    QObject::connect(&host.buffer, &audio::AudioBuffer::new_data_available, &levels,
                     &views::Levels_Widget::handle_new_data);
    for (int i = 0; i < 3; ++i)
        host.manager->docks.append(new docks::Dock(&host, QString("Dock %1").arg(i), &host.engine, 1));

    // Scene-graph items bound to the scopes' curves, as the views hold them.
    std::vector<std::unique_ptr<Exposed>> items;
    std::vector<std::unique_ptr<QSGNode>> nodes;
    for (docks::Dock* dock : host.manager->docks) {
        auto* model = qobject_cast<plotting::Scope_Data*>(dock->audiowidget->view_model());
        auto item = std::make_unique<Exposed>();
        item->setSize({1200, 400});
        item->setCurve(qobject_cast<plotting::Curve*>(model->plotItems().first()));
        items.push_back(std::move(item));
        nodes.emplace_back();
    }

    // A 1 kHz sine: 48 blocks make whole periods, so the signal stays continuous.
    std::vector<float> frames(512 * kChannels);
    long sample = 0;
    const auto feed = [&] {
        for (int k = 0; k < 512; ++k, ++sample)
            for (int c = 0; c < kChannels; ++c)
                frames[k * kChannels + c] =
                    float(0.5 * std::sin(2 * std::numbers::pi * double(sample) / 48.0));
        action->ring->write(frames.data(), 512);
    };
    for (int i = 0; i < 20; ++i)
        feed();
    backend.fetchAudioData();

    for (auto _ : state) {
        state.PauseTiming();
        feed();
        state.ResumeTiming();
        host.manager->canvasUpdate();
        levels.canvasUpdate();
        backend.fetchAudioData();
        for (std::size_t i = 0; i < items.size(); ++i) {
            QSGNode* node = items[i]->paint(nodes[i].release());
            nodes[i].reset(node);
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * 512.0 / 48000.0, benchmark::Counter::kIsRate);
    nodes.clear();
    items.clear();
}
BENCHMARK(BM_DisplayTickThreeScopesAndMeters)->Unit(benchmark::kMicrosecond);

}  // namespace
