#include <benchmark/benchmark.h>

#include <vector>

#include "bench_util.h"
#include "core/array2d.h"
#include "core/constants.h"
#include "views/slm/soundlevelanalysis.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;

// One 512-frame block of two channels through every weighting and quantity
// (the 100 ms slots and the statistics included, as they fall). Target: at
// most 20 us per block.
void BM_SoundLevelProcess(benchmark::State& state) {
    constexpr int kBlocks = 94;  // about a second of distinct blocks
    const std::vector<double> noise = veltrane::bench::noise(std::size_t(kBlocks * kFpb * 2));
    std::vector<veltrane::Array2D> blocks;
    for (int b = 0; b < kBlocks; ++b) {
        veltrane::Array2D block(2, kFpb);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < kFpb; ++k)
                block(std::size_t(c), std::size_t(k)) = 0.1 * noise[std::size_t((b * 2 + c) * kFpb + k)];
        blocks.push_back(std::move(block));
    }
    vv::SoundLevelAnalysis analysis;
    // Past the first seconds, so the minima are tracked too.
    for (int i = 0; i < 6 * kBlocks; ++i)
        analysis.process(blocks[std::size_t(i % kBlocks)]);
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

}  // namespace
