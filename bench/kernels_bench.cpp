// Smoothing, colour lookup, interpolation kernels and the frequency
// resampler, at the sizes the views use.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/array2d.h"
#include "extensions/expsmoothingconv.h"
#include "extensions/linearinterp.h"
#include "extensions/lookuptable.h"
#include "scales/linearscale.h"
#include "signal/frequencyresampler.h"

namespace {

using namespace veltrane;

// Works like bench::noise but draws between lo and hi; the fixed seed makes every call with the
// same n return the same values.
std::vector<double> uniform(std::size_t n, double lo = 0.0, double hi = 1.0) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> x(n);
    for (auto& v : x)
        v = u(rng);
    return x;
}

// The values land in a.data() in storage order, rows times cols of them.
Array2D uniform2d(std::size_t rows, std::size_t cols, double lo = 0.0, double hi = 1.0) {
    Array2D a(rows, cols);
    const auto v = uniform(rows * cols, lo, hi);
    std::copy(v.begin(), v.end(), a.data());
    return a;
}

// FFT spectrum smoothing at N = 8192: 4097 bins x 4 new spectra, K = 8192.
void BM_exp_smoothed_value_rows(benchmark::State& state) {
    const double alpha = 0.01;
    const auto kernel = extensions::exp_smoothing_kernel(alpha, 8192);
    const Array2D data = uniform2d(4097, 4);
    // Seeded like data, so previous repeats the first 4097 values drawn for data.
    const auto previous = uniform(4097);
    std::vector<double> out(4097);
    for (auto _ : state) {
        extensions::exp_smoothed_value_rows(kernel, alpha, data.view(), previous, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_exp_smoothed_value_rows);

// Level meter: one 512-frame block against the 72000-entry kernel.
// x_realtime: seconds of audio per CPU second, per channel.
void BM_exp_smoothed_value(benchmark::State& state) {
    // Chosen so that (1 - alpha) raised to the power 72001 equals 0.35, which ties the decay to
    // the kernel's 72000-entry length.
    const double alpha = 1.0 - std::pow(0.35, 1.0 / (72000.0 + 1.0));
    const auto kernel = extensions::exp_smoothing_kernel(alpha, 72000);
    const auto data = uniform(512);
    // y carries over between iterations, so each block starts from the previous block's result.
    double y = 1e-30;
    for (auto _ : state) {
        y = extensions::exp_smoothed_value(kernel, alpha, data, y);
        benchmark::DoNotOptimize(y);
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 512 / 48000.0,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_exp_smoothed_value);

// A full spectrogram screen of 600 x 1000 pixels through the 256-entry palette.
void BM_color_from_float_2D(benchmark::State& state) {
    std::vector<std::uint32_t> palette(256);
    // A grey ramp: the top byte is full and the three lower bytes equal the index, so entry 128 is
    // 0xFF808080.
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i << 16) | (i << 8) | i;
    // Values run from -0.1 to 1.1, so some inputs lie outside [0, 1] on both sides.
    const Array2D data = uniform2d(600, 1000, -0.1, 1.1);
    std::vector<std::uint32_t> out(600 * 1000);
    for (auto _ : state) {
        extensions::color_from_float_2D(palette, data.view(), out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 600000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_color_from_float_2D);

// Time interpolation of 600-row columns, n output columns at once.
void BM_linear_interp_2D(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    Array2D out(600, static_cast<std::size_t>(n));
    const auto a = uniform(600);
    const auto b = uniform(600);
    for (auto _ : state) {
        // The fraction 1/(n + 1) is 0.5 for n = 1 and 0.2 for n = 4; both the return value and out
        // are kept alive.
        double r = extensions::linear_interp_2D(out, b, a, 10.0, 9.0, 1.0 / (n + 1), n);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_linear_interp_2D)->Arg(1)->Arg(4);

// One 4097-bin spectrum (N = 8192) onto 600 screen rows; columns per push.
void BM_frequency_resampler(benchmark::State& state) {
    signal::Frequency_Resampler r(scales::Linear);
    std::vector<double> freq(4097);
    // Bin frequencies of an 8192-point FFT at 48 kHz: the spacing is 5.859375 Hz, and bin 4096
    // falls at 24000 Hz.
    for (std::size_t k = 0; k < freq.size(); ++k)
        freq[k] = k * 48000.0 / 8192;
    r.setfreq(freq);
    r.setfreqrange(20.0, 20000.0);
    r.setnsamples(600);
    // A 4097 x state.range(0) array, so each push carries 1 or 4 spectra.
    const Array2D data = uniform2d(4097, static_cast<std::size_t>(state.range(0)));
    // out starts empty and is reused by every push.
    Array2D out;
    for (auto _ : state) {
        r.push(data.view(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_frequency_resampler)->Arg(1)->Arg(4);

}  // namespace
