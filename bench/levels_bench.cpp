// The level meters' block intake: peak, smoothed mean square and peak hold of
// each channel of a captured block.
#include <benchmark/benchmark.h>

#include <QWidget>
#include <algorithm>

#include "bench_util.h"
#include "core/array2d.h"
#include "core/constants.h"
#include "views/levels/levelswidget.h"
#include "views/levels/levelviewmodel.h"

namespace {

using namespace veltrane;

void BM_levels_handle_new_data(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    QWidget window;
    views::LevelViewModel model;
    views::Levels_Widget widget(&window, &model);

    // Two blocks of different level in turn, so every level changes and
    // every setter emits, as with live input.
    Array2D loud(channels, FRAMES_PER_BUFFER), quiet(channels, FRAMES_PER_BUFFER);
    const auto samples = bench::noise(channels * FRAMES_PER_BUFFER);
    std::copy(samples.begin(), samples.end(), loud.data());
    std::transform(samples.begin(), samples.end(), quiet.data(), [](double s) { return 0.1 * s; });

    bool odd = false;
    for (auto _ : state) {
        widget.handle_new_data(odd ? quiet : loud);
        odd = !odd;
        benchmark::DoNotOptimize(widget.old_rms);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES_PER_BUFFER / SAMPLING_RATE,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_levels_handle_new_data)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A display tick; every tenth refreshes the slow read-outs.
void BM_levels_canvasUpdate(benchmark::State& state) {
    QWidget window;
    window.show();
    views::LevelViewModel model;
    views::Levels_Widget widget(&window, &model);
    Array2D block(2, FRAMES_PER_BUFFER);
    const auto samples = bench::noise(2 * FRAMES_PER_BUFFER);
    std::copy(samples.begin(), samples.end(), block.data());
    widget.handle_new_data(block);

    for (auto _ : state)
        widget.canvasUpdate();
}
BENCHMARK(BM_levels_canvasUpdate)->Unit(benchmark::kNanosecond);

}  // namespace
