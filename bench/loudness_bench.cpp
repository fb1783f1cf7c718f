#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_util.h"
#include "core/array2d.h"
#include "core/constants.h"
#include "views/loudness/loudnessanalysis.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;
constexpr int kFs = veltrane::SAMPLING_RATE;

// Programme-like stereo: noise whose level steps every second through
// -40 ... -10 dBFS, so the gates, the histogram and the range all have work.
// One minute of it, repeated.
const veltrane::Array2D& programme_minute() {
    static const veltrane::Array2D minute = [] {
        const std::size_t n = std::size_t(60) * kFs;
        const std::vector<double> noise = veltrane::bench::noise(2 * n);
        veltrane::Array2D x(2, n);
        for (std::size_t i = 0; i < n; ++i) {
            const double gain = std::pow(10.0, (-40.0 + 5.0 * double(i / kFs % 7)) / 20.0);
            x(0, i) = gain * noise[i];
            x(1, i) = gain * noise[n + i];
        }
        return x;
    }();
    return minute;
}

veltrane::BlockView frames(const veltrane::Array2D& x, std::size_t begin, std::size_t count) {
    return {x.row(0).data() + begin, 2, count, x.cols()};
}

// One captured block, two channels, every quantity on (true peak included).
void BM_LoudnessProcess(benchmark::State& state) {
    const veltrane::Array2D& minute = programme_minute();
    vv::LoudnessAnalysis analysis;
    const std::size_t blocks = minute.cols() / kFpb;
    std::size_t next = 0;
    for (auto _ : state) {
        analysis.process(frames(minute, next * kFpb, kFpb));
        next = (next + 1) % blocks;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * kFpb / kFs, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoudnessProcess)->Unit(benchmark::kMicrosecond);

// A reading (the range included) after state.range(0) minutes of programme,
// fed once in large blocks before the timing starts.
void BM_LoudnessRead(benchmark::State& state) {
    static std::unique_ptr<vv::LoudnessAnalysis> analyses[2];
    const int minutes = int(state.range(0));
    auto& analysis = analyses[minutes > 1 ? 1 : 0];
    if (!analysis) {
        analysis = std::make_unique<vv::LoudnessAnalysis>();
        const veltrane::Array2D& minute = programme_minute();
        constexpr std::size_t kBig = 48000;
        for (int m = 0; m < minutes; ++m)
            for (std::size_t begin = 0; begin < minute.cols(); begin += kBig)
                analysis->process(frames(minute, begin, kBig));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis->read());
    state.counters["programme_s"] = analysis->programme_seconds();
}
BENCHMARK(BM_LoudnessRead)->Arg(1)->Arg(180)->ArgName("minutes")->Unit(benchmark::kMicrosecond);

}  // namespace
