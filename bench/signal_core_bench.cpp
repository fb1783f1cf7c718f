// The spectral core: audioproc's windowed power spectrum next to the bare
// FFTW execution of the same size, and the other FFT kinds.
// x_realtime: seconds of audio analysed per CPU second with the spectrum
// widget's hop of N/4 (one channel); per_block_us: CPU time per 512-frame
// block at that hop.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <random>
#include <vector>

#include "signal/audioproc.h"
#include "signal/complexfft.h"
#include "signal/realfft.h"
#include "signal/resample.h"

namespace {

using namespace veltrane;

using bench::noise;

void report_hop(benchmark::State& state, std::size_t n) {
    const double hop = static_cast<double>(n) / 4.0;
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * hop / 48000.0,
                                                      benchmark::Counter::kIsRate);
    // Frames analysed per block: 512 / hop; CPU per block = that many runs.
    state.counters["per_block_us"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * hop / 512.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_analyzelive(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    signal::audioproc proc;
    proc.set_fftsize(static_cast<int>(n));
    const auto x = noise(n);
    std::vector<double> out(n / 2 + 1);
    for (auto _ : state) {
        proc.analyzelive(x, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report_hop(state, n);
}
BENCHMARK(BM_analyzelive)->Arg(32)->Arg(1024)->Arg(8192)->Arg(16384);

// The bare transform that analyzelive wraps: same plan, same kind of buffers.
void BM_fftw_execute_r2c(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    signal::RealFft fft(n);
    const auto x = noise(n);
    std::copy(x.begin(), x.end(), fft.input().begin());
    for (auto _ : state) {
        auto out = fft.execute();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report_hop(state, n);
}
BENCHMARK(BM_fftw_execute_r2c)->Arg(32)->Arg(1024)->Arg(8192)->Arg(16384);

void BM_complex_fft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    signal::ComplexFft fft(n, false);
    const auto x = noise(n);
    for (std::size_t i = 0; i < n; ++i)
        fft.input()[i] = x[i];
    for (auto _ : state) {
        auto out = fft.execute();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_complex_fft)->Arg(600)->Arg(1000)->Arg(16384);

// Fourier resampling of one column to a new screen height.
void BM_resample_column(benchmark::State& state) {
    const auto x = noise(600);
    for (auto _ : state) {
        auto y = signal::resample(x, 800);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_resample_column);

}  // namespace
