#include <benchmark/benchmark.h>

#include <vector>

#include "audio/audiobuffer.h"
#include "bench_util.h"
#include "core/constants.h"
#include "views/common/viewsettings.h"
#include "views/transfer/transferanalysis.h"
#include "views/transfer/transferfunctionwidget.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;

// Noise on the reference, the same noise 100 samples later and halved on the
// measurement, in 256 blocks that are cycled.
std::vector<veltrane::Array2D> blocks() {
    const std::vector<double> noise = veltrane::bench::noise(256 * kFpb);
    std::vector<veltrane::Array2D> out;
    for (std::size_t b = 0; b < 256; ++b) {
        veltrane::Array2D block(2, kFpb);
        for (std::size_t k = 0; k < kFpb; ++k) {
            const std::size_t n = b * kFpb + k;
            block(0, k) = 0.1 * noise[n];
            block(1, k) = 0.05 * noise[(n + noise.size() - 100) % noise.size()];
        }
        out.push_back(std::move(block));
    }
    return out;
}

int choice_for(int fft_size) {
    int index = 0;
    while (vv::TransferFunctionWidget::fft_size_for_choice(index) < fft_size)
        ++index;
    return index;
}

// One captured block through the history and the analysis: state.range(0)
// is the FFT size (16384 the default), at 75 % overlap. A frame completes
// every N / 4 samples, so the average spreads its two FFTs over N / 2048
// blocks.
void BM_TransferHandleNewData(benchmark::State& state) {
    veltrane::audio::AudioBuffer buffer;
    vv::TransferFunctionWidget widget(nullptr);
    widget.settings().set("fftSize", choice_for(int(state.range(0))));
    const std::vector<veltrane::Array2D> input = blocks();
    for (const auto& block : input)
        buffer.handle_new_data(block, 0.0, false);
    widget.set_buffer(&buffer);
    std::size_t next = 0;
    for (auto _ : state) {
        const veltrane::Array2D& block = input[next++ % input.size()];
        buffer.ringbuffer.push(block.view(), 0.0);
        widget.handle_new_data(block);
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kFpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransferHandleNewData)->Arg(16384)->Arg(65536)->ArgName("N")->Unit(benchmark::kMicrosecond);

// The block that completes a frame: one frame of both channels into the
// averages (the longest the GUI thread is held by a block).
void BM_TransferFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    vv::TransferAnalysis analysis;
    analysis.set_fft_size(n);
    analysis.set_averaging(vv::TransferAnalysis::Averaging(state.range(1)));
    analysis.set_count(256);
    const std::vector<double> noise = veltrane::bench::noise(2 * std::size_t(n));
    const veltrane::BlockView frame(noise.data(), 2, std::size_t(n), std::size_t(n));
    for (auto _ : state)
        analysis.process(std::span(&frame, 1));
}
BENCHMARK(BM_TransferFrame)
    ->Args({16384, 0})
    ->Args({65536, 0})
    ->Args({65536, 1})
    ->ArgNames({"N", "averaging"})
    ->Unit(benchmark::kMicrosecond);

// A display tick with a new frame: the averages worked out (compensated,
// 1/6-octave smoothed when state.range(1)) and every line rebuilt.
void BM_TransferDisplayTick(benchmark::State& state) {
    veltrane::audio::AudioBuffer buffer;
    vv::TransferFunctionWidget widget(nullptr);
    const int n = int(state.range(0));
    widget.settings().set("fftSize", choice_for(n));
    widget.settings().set("smoothing", state.range(1) ? 4 : 0);
    widget.settings().set("compensationDelay", 2.0);
    const std::vector<veltrane::Array2D> input = blocks();
    for (const auto& block : input)
        buffer.handle_new_data(block, 0.0, false);
    widget.set_buffer(&buffer);
    std::size_t next = 0;
    // Enough blocks for a frame before each tick, outside the timing.
    const int per_frame = n / 4 / kFpb;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < per_frame; ++i) {
            const veltrane::Array2D& block = input[next++ % input.size()];
            buffer.ringbuffer.push(block.view(), 0.0);
            widget.handle_new_data(block);
        }
        state.ResumeTiming();
        widget.canvasUpdate();
    }
}
BENCHMARK(BM_TransferDisplayTick)
    ->Args({16384, 0})
    ->Args({16384, 1})
    ->Args({65536, 1})
    ->ArgNames({"N", "smoothing"})
    ->Unit(benchmark::kMicrosecond);

// Find delay (and each step of tracking), as the worker thread runs it: the
// correlation of the last 65536 samples and the phase-slope refinement.
void BM_TransferFindDelay(benchmark::State& state) {
    vv::TransferAnalysis analysis;
    analysis.set_fft_size(int(state.range(0)));
    const std::vector<double> noise = veltrane::bench::noise(vv::TransferAnalysis::kDelaySearchLength + 100);
    const std::span<const double> all(noise);
    const auto x = all.subspan(100);
    const auto y = all.first(vv::TransferAnalysis::kDelaySearchLength);
    std::vector<double> frame(2 * std::size_t(state.range(0)));
    std::copy_n(x.begin(), state.range(0), frame.begin());
    std::copy_n(y.begin(), state.range(0), frame.begin() + state.range(0));
    const veltrane::BlockView view(frame.data(), 2, std::size_t(state.range(0)), std::size_t(state.range(0)));
    analysis.process(std::span(&view, 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis.find_delay(x, y));
}
BENCHMARK(BM_TransferFindDelay)->Arg(16384)->Arg(65536)->ArgName("N")->Unit(benchmark::kMicrosecond);

}  // namespace
