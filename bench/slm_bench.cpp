#include <benchmark/benchmark.h>

#include <vector>

#include "bench_util.h"
#include "core/array2d.h"
#include "core/constants.h"
#include "views/slm/soundlevelanalysis.h"
#include "views/slm/soundlevelmeterwidget.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;
constexpr int kSecondBlocks = 94;  // about a second of distinct blocks

// A second of distinct blocks of noise in two channels.
std::vector<veltrane::Array2D> noise_blocks() {
    const std::vector<double> noise = veltrane::bench::noise(std::size_t(kSecondBlocks * kFpb * 2));
    std::vector<veltrane::Array2D> blocks;
    for (int b = 0; b < kSecondBlocks; ++b) {
        veltrane::Array2D block(2, kFpb);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < kFpb; ++k)
                block(std::size_t(c), std::size_t(k)) = 0.1 * noise[std::size_t((b * 2 + c) * kFpb + k)];
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// One 512-frame block of two channels through every weighting and quantity
// (the 100 ms slots and the statistics included, as they fall). Target: at
// most 20 us per block.
void BM_SoundLevelProcess(benchmark::State& state) {
    const std::vector<veltrane::Array2D> blocks = noise_blocks();
    vv::SoundLevelAnalysis analysis;
    // Past the first seconds, so the minima are tracked too.
    for (int i = 0; i < 6 * kSecondBlocks; ++i)
        analysis.process(blocks[std::size_t(i % kSecondBlocks)]);
    std::size_t i = 0;
    for (auto _ : state) {
        analysis.process(blocks[i]);
        i = (i + 1) % blocks.size();
    }
    state.SetItemsProcessed(state.iterations() * kFpb);
}
BENCHMARK(BM_SoundLevelProcess)->Unit(benchmark::kMicrosecond);

// The reading at display rate: every level, the percentiles from the
// histogram.
void BM_SoundLevelRead(benchmark::State& state) {
    vv::SoundLevelAnalysis analysis;
    const std::vector<double> noise = veltrane::bench::noise(std::size_t(kFpb));
    veltrane::Array2D block(2, kFpb);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kFpb; ++k)
            block(std::size_t(c), std::size_t(k)) = 0.1 * noise[std::size_t(k)];
    for (int b = 0; b < 1000; ++b)
        analysis.process(block);
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis.read());
}
BENCHMARK(BM_SoundLevelRead)->Unit(benchmark::kMicrosecond);

// The view's handle_new_data per block of two channels: the analysis, and
// a strip value read every 100 ms as it falls.
void BM_SoundLevelMeterWidgetBlock(benchmark::State& state) {
    const std::vector<veltrane::Array2D> blocks = noise_blocks();
    vv::SoundLevelMeterWidget widget(nullptr);
    for (int i = 0; i < 6 * kSecondBlocks; ++i)
        widget.handle_new_data(blocks[std::size_t(i % kSecondBlocks)]);
    std::size_t i = 0;
    for (auto _ : state) {
        widget.handle_new_data(blocks[i]);
        i = (i + 1) % blocks.size();
    }
    state.SetItemsProcessed(state.iterations() * kFpb);
}
BENCHMARK(BM_SoundLevelMeterWidgetBlock)->Unit(benchmark::kMicrosecond);

// A display tick with a full default strip (10 min of two channels) that
// has a new value: the read-outs, the table and the four strip curves
// rebuilt. Each iteration feeds the ten blocks (over 100 ms) that bring the
// new value; subtract ten times the block figure for the tick alone.
void BM_SoundLevelMeterTick(benchmark::State& state) {
    const std::vector<veltrane::Array2D> blocks = noise_blocks();
    vv::SoundLevelMeterWidget widget(nullptr);
    for (int i = 0; i < 600 * kSecondBlocks; ++i)
        widget.handle_new_data(blocks[std::size_t(i % kSecondBlocks)]);
    std::size_t i = 0;
    for (auto _ : state) {
        for (int b = 0; b < 10; ++b) {
            widget.handle_new_data(blocks[i]);
            i = (i + 1) % blocks.size();
        }
        widget.canvasUpdate();
    }
}
BENCHMARK(BM_SoundLevelMeterTick)->Unit(benchmark::kMicrosecond);

}  // namespace
