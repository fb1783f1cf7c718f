#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/constants.h"
#include "signal/generalizedcrosscorrelation.h"
#include "views/delay/delayanalysis.h"
#include "views/delay/delayestimatorwidget.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFrames = veltrane::FRAMES_PER_BUFFER;

// Two channels of noise, the second 1.5 ms behind, as 512-frame blocks.
std::vector<veltrane::Array2D> blocks(std::size_t count) {
    const std::vector<double> x = veltrane::bench::noise(count * kFrames + 72);
    std::vector<veltrane::Array2D> out;
    for (std::size_t b = 0; b < count; ++b) {
        veltrane::Array2D block(2, kFrames);
        for (int k = 0; k < kFrames; ++k) {
            block(0, k) = 0.3 * x[b * kFrames + k + 72];
            block(1, k) = 0.3 * x[b * kFrames + k];
        }
        out.push_back(std::move(block));
    }
    return out;
}

// The whole analysis of one block at the default range, as the worker runs
// it: the decimation, and every 93.75 blocks one estimate over a window of
// 24000 samples. Per second of audio it costs 93.75 times this.
void BM_DelayAnalysisPerBlock(benchmark::State& state) {
    vv::Delay_Analysis analysis;
    const auto input = blocks(375);
    std::size_t next = 0;
    for (auto _ : state) {
        const veltrane::Array2D& block = input[next++ % input.size()];
        analysis.push(block.row(0), block.row(1));
    }
    benchmark::DoNotOptimize(analysis.result());
    state.counters["estimates"] = double(analysis.windows());
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kFrames / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DelayAnalysisPerBlock)->Unit(benchmark::kMicrosecond);

// What a display tick costs the GUI thread: one block handed to the worker
// and the texts refreshed, at a range in seconds (state.range(0)). The
// worker runs meanwhile on the other core.
void BM_DelayGuiTick(benchmark::State& state) {
    vv::Delay_Estimator_Widget widget(nullptr);
    widget.set_delayrange(double(state.range(0)));
    const auto input = blocks(375);
    std::size_t next = 0;
    for (auto _ : state) {
        widget.handle_new_data(input[next++ % input.size()]);
        widget.canvasUpdate();
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kFrames / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DelayGuiTick)->Arg(1)->Arg(1000)->ArgName("range_s")->Unit(benchmark::kMicrosecond);

// One estimate's correlation (two forward FFTs and one inverse over the
// window) at a range in seconds: the default, 100 s and the 1000 s limit.
void BM_DelayEstimate(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0)) * 24000;
    const std::vector<double> noise = veltrane::bench::noise(n + 18);
    const std::vector<float> x(noise.begin(), noise.end());
    const std::span<const float> d0(x.data() + 18, n), d1(x.data(), n);
    veltrane::signal::GeneralizedCrossCorrelation gcc(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(gcc.compute({d0}, {d1}).data());
}
BENCHMARK(BM_DelayEstimate)->Arg(1)->Arg(100)->ArgName("range_s")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayEstimate)->Arg(1000)->ArgName("range_s")->Iterations(1)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in MB (VmRSS, VmHWM, VmSize).
double status_mb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1000.0;
    return 0.0;
}

// What the analysis at a range (seconds, state.range(0)) adds to the
// process, in MB: resident once the range is set, resident after the first
// estimate (the steady state: every buffer written), the peak resident on
// the way there, and the address space it holds. The peak counts from a
// reset of the high-water mark (/proc/self/clear_refs).
void BM_DelayMemory(benchmark::State& state) {
    const double range = double(state.range(0));
    const std::vector<double> x = veltrane::bench::noise(48000 + 72);
    std::vector<double> a(48000), b(48000);
    for (std::size_t k = 0; k < 48000; ++k) {
        a[k] = 0.3 * x[k + 72];
        b[k] = 0.3 * x[k];
    }
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const double rss0 = status_mb("VmRSS");
        const double vm0 = status_mb("VmSize");
        vv::Delay_Analysis analysis;
        analysis.set_delayrange(range);
        state.counters["set_MB"] = status_mb("VmRSS") - rss0;
        while (analysis.windows() == 0)
            analysis.push(a, b);
        state.counters["steady_MB"] = status_mb("VmRSS") - rss0;
        state.counters["peak_MB"] = status_mb("VmHWM") - rss0;
        state.counters["address_MB"] = status_mb("VmSize") - vm0;
    }
}
BENCHMARK(BM_DelayMemory)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->ArgName("range_s")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
