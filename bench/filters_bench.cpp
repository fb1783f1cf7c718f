// Filter kernels and the octave bank, per 512-frame block. x_realtime is
// seconds of audio processed per second of CPU.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <random>
#include <vector>

#include "extensions/lfilter.h"
#include "signal/decimate.h"
#include "signal/filtertable.h"
#include "signal/octavefilters.h"

namespace {

using namespace veltrane;

// Frames per block; each iteration handles one block, and report counts it at 48000 samples per
// second.
constexpr std::size_t kBlock = 512;

using bench::noise;

// Turns iterations into seconds of audio, which kIsRate divides by CPU time: 1000 iterations of
// 512 frames count as 10.67 s.
void report(benchmark::State& state) {
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
}

void BM_OctaveBank(benchmark::State& state) {
    // state.range(0) goes straight to the constructor, run at 1, 3, 12 and 24.
    signal::Octave_Filters bank(static_cast<int>(state.range(0)));
    const auto x = noise(kBlock);
    for (auto _ : state) {
        auto out = bank.filter(x);
        benchmark::DoNotOptimize(out.y.back().data());
    }
    report(state);
}
BENCHMARK(BM_OctaveBank)->Arg(1)->Arg(3)->Arg(12)->Arg(24)->Unit(benchmark::kMicrosecond);

void BM_Lfilter(benchmark::State& state, std::vector<double> b, std::vector<double> a) {
    const auto x = noise(kBlock);
    // z holds max(len a, len b) - 1 state values, the length a direct-form filter needs, so fir41
    // gets 40.
    std::vector<double> y(kBlock), z(std::max(a.size(), b.size()) - 1, 0.0);
    for (auto _ : state) {
        extensions::lfilter_float64_1D(b, a, x, z, y, z);
        benchmark::DoNotOptimize(y.data());
    }
    report(state);
}

// Copies a coefficient span into a vector, because BM_Lfilter takes b and a by value.
std::vector<double> tap(std::span<const double> s) {
    return {s.begin(), s.end()};
}
// A denominator of 1 followed by zeros, as long as b, so the recursive part contributes nothing
// and the filter is a plain FIR.
std::vector<double> fir_a(std::size_t n) {
    std::vector<double> a(n, 0.0);
    a[0] = 1.0;
    return a;
}

// b is the first three values and a the last three of the first coefficient row of bands(3).
BENCHMARK_CAPTURE(BM_Lfilter, section3, tap(std::span(signal::PARAMS.bands(3).coefficients[0]).first(3)),
                  tap(std::span(signal::PARAMS.bands(3).coefficients[0]).last(3)))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Lfilter, lowpass13, tap(signal::PARAMS.dec.b), tap(signal::PARAMS.dec.a))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Lfilter, fir41, std::vector<double>(41, 1.0 / 41), fir_a(41))
    ->Unit(benchmark::kMicrosecond);

void BM_Decimate(benchmark::State& state) {
    const auto x = noise(kBlock);
    std::vector<double> buf(kBlock), z(12, 0.0);
    for (auto _ : state) {
        // Restores the input before each call, so every iteration decimates the same 512 samples
        // rather than an earlier result.
        buf.assign(x.begin(), x.end());
        benchmark::DoNotOptimize(
            signal::decimate_inplace(signal::PARAMS.dec.b, signal::PARAMS.dec.a, buf, z));
    }
    report(state);
}
BENCHMARK(BM_Decimate)->Unit(benchmark::kMicrosecond);

void BM_DecimateReturning(benchmark::State& state) {
    const auto x = noise(kBlock);
    std::vector<double> z(12, 0.0);
    for (auto _ : state) {
        auto r = signal::decimate(signal::PARAMS.dec.b, signal::PARAMS.dec.a, x, z);
        // Feeds the final state back, so each call continues the filter as consecutive blocks
        // would.
        z = r.zf;
        benchmark::DoNotOptimize(r.x_dec.data());
    }
    report(state);
}
BENCHMARK(BM_DecimateReturning)->Unit(benchmark::kMicrosecond);

}  // namespace
