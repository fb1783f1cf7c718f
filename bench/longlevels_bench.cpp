#include <benchmark/benchmark.h>

#include <QSGGeometryNode>
#include <QSpinBox>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/audiobuffer.h"
#include "bench_util.h"
#include "core/constants.h"
#include "plotting/curve.h"
#include "plotting/plotcurve.h"
#include "views/longlevels/longlevelwidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;

struct Exposed : vp::PlotCurve {
    QSGNode* paint(QSGNode* old) { return updatePaintNode(old, nullptr); }
};

// A widget at response time state.range(0) s and duration state.range(1) s
// whose history already fills the whole duration, so the curve is as long as
// it gets. Noise whose level changes every second keeps the values distinct.
struct Primed {
    Primed(int response, int duration) {
        widget.set_buffer(&buffer);
        widget.settings().set("RespTime", response);
        widget.settings().set("TimeMax", duration);
        const std::vector<double> noise = veltrane::bench::noise(48000);
        for (int b = 0; b < 48; ++b) {
            veltrane::Array2D block(1, kFpb);
            for (int k = 0; k < kFpb; ++k)
                block(0, k) = noise[std::size_t(b * kFpb + k)] * (0.05 + 0.02 * (b % 7));
            blocks.push_back(std::move(block));
        }
        // Long blocks make priming quick; the widget consumes whatever is there.
        const std::int64_t needed = std::int64_t{1} << widget.Ndec();
        const std::int64_t frames = (widget.length_samples() + 64) * needed;
        const std::int64_t chunk = 512 * 1024;
        veltrane::Array2D big(1, chunk);
        for (std::int64_t done = 0; done < frames; done += chunk) {
            for (std::int64_t k = 0; k < chunk; ++k)
                big(0, std::size_t(k)) = noise[std::size_t(k % 48000)] * (0.05 + 0.02 * ((done / 48000) % 7));
            buffer.handle_new_data(big, 0.0, false);
            widget.handle_new_data(big);
        }
        widget.canvasUpdate();
    }

    veltrane::audio::AudioBuffer buffer;
    vv::LongLevelWidget widget{nullptr};
    std::vector<veltrane::Array2D> blocks;
};

// One captured block through the history and the widget (the curve is
// rebuilt on the display tick, below).
void BM_LongLevelsHandleNewData(benchmark::State& state) {
    Primed primed(int(state.range(0)), int(state.range(1)));
    std::size_t next = 0;
    for (auto _ : state) {
        const veltrane::Array2D& block = primed.blocks[next++ % primed.blocks.size()];
        primed.buffer.ringbuffer.push(block.view(), 0.0);
        primed.widget.handle_new_data(block);
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kFpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LongLevelsHandleNewData)
    ->Args({20, 600})
    ->Args({1, 3600})
    ->ArgNames({"response", "seconds"})
    ->Unit(benchmark::kMicrosecond);

// What a display tick after new level values costs for the plot: the curve
// rebuilt from the history and its geometry refilled.
void BM_LongLevelsPlotUpdate(benchmark::State& state) {
    Primed primed(int(state.range(0)), int(state.range(1)));
    Exposed item;
    item.setSize({1600, 600});
    item.setCurve(primed.widget.curve());
    std::unique_ptr<QSGNode> node(item.paint(nullptr));
    for (auto _ : state) {
        primed.widget.update_curve();
        QSGNode* same = item.paint(node.get());
        benchmark::DoNotOptimize(same);
    }
    state.counters["points"] = double(primed.widget.curve()->x_array().size());
}
BENCHMARK(BM_LongLevelsPlotUpdate)
    ->Args({20, 600})
    ->Args({1, 3600})
    ->ArgNames({"response", "seconds"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
