#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_util.h"
#include "core/constants.h"
#include "views/common/viewsettings.h"
#include "views/loudness/loudnesswidget.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;

// Stereo noise blocks at a level that changes every block.
std::vector<veltrane::Array2D> stereo_blocks() {
    const std::vector<double> noise = veltrane::bench::noise(2 * 48 * kFpb);
    std::vector<veltrane::Array2D> blocks;
    for (int b = 0; b < 48; ++b) {
        veltrane::Array2D block(2, kFpb);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < kFpb; ++k)
                block(std::size_t(c), std::size_t(k)) =
                    noise[std::size_t((2 * b + c) * kFpb + k)] * (0.05 + 0.02 * (b % 7));
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// One captured stereo block through the widget: the measurement, and the
// read a history value or a log row needs when one falls due.
void BM_LoudnessHandleNewData(benchmark::State& state) {
    vv::LoudnessWidget widget(nullptr);
    const std::vector<veltrane::Array2D> blocks = stereo_blocks();
    for (int i = 0; i < 600; ++i)
        widget.handle_new_data(blocks[std::size_t(i) % blocks.size()]);
    std::size_t next = 0;
    for (auto _ : state)
        widget.handle_new_data(blocks[next++ % blocks.size()]);
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kFpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoudnessHandleNewData)->Unit(benchmark::kMicrosecond);

// A display tick after new data, with a full history of state.range(0)
// minutes: the read, the read-outs and the history curve.
void BM_LoudnessDisplayTick(benchmark::State& state) {
    vv::LoudnessWidget widget(nullptr);
    widget.settings().set("historyMinutes", int(state.range(0)));
    const std::vector<veltrane::Array2D> blocks = stereo_blocks();
    // Filled a second at a time: quick, and the widget takes any length.
    veltrane::Array2D second(2, 48000);
    for (std::size_t k = 0; k < 48000; ++k)
        second(0, k) = second(1, k) = blocks[k / kFpb % blocks.size()](0, k % kFpb);
    for (long long s = 0; s < state.range(0) * 60 + 1; ++s)
        widget.handle_new_data(second);
    std::size_t next = 0;
    for (auto _ : state) {
        // A history value falls due every 47th block: each tick redraws.
        state.PauseTiming();
        for (int i = 0; i < 47; ++i)
            widget.handle_new_data(blocks[next++ % blocks.size()]);
        state.ResumeTiming();
        widget.canvasUpdate();
    }
}
BENCHMARK(BM_LoudnessDisplayTick)->Arg(10)->Arg(60)->ArgName("minutes")->Unit(benchmark::kMicrosecond);

}  // namespace
