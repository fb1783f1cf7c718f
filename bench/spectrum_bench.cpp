#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/audiobuffer.h"
#include "bench_util.h"
#include "core/constants.h"
#include "signal/decibel.h"
#include "views/common/viewsettings.h"
#include "views/spectrum/spectrumplotwidget.h"
#include "views/spectrum/spectrumwidget.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;

// Noise with a 1 kHz tone, in 64 blocks that are cycled.
std::vector<veltrane::Array2D> blocks(std::size_t channels) {
    const std::vector<double> noise = veltrane::bench::noise(64 * kFpb * channels);
    std::vector<veltrane::Array2D> out;
    for (int b = 0; b < 64; ++b) {
        veltrane::Array2D block(channels, kFpb);
        for (std::size_t c = 0; c < channels; ++c)
            for (int k = 0; k < kFpb; ++k) {
                const double n = double(b * kFpb + k);
                block(c, k) = 0.3 * std::sin(2 * std::numbers::pi * 1000.0 * n / 48000.0) +
                              0.1 * noise[(c * 64 + b) * kFpb + k];
            }
        out.push_back(std::move(block));
    }
    return out;
}

// One captured block through the history and the spectrum, with its plot
// update whenever a hop completes: state.range(0) is the FFT size (8192 is
// the default, 32 gives 64 spectra per block), state.range(1) the channels
// with dual-channel mode for two, state.range(2) 1 with 1/3-octave smoothing,
// the harmonic read-out (THD, THD+N) and two markers, 2 with a peak list of
// 20 besides.
void BM_SpectrumHandleNewData(benchmark::State& state) {
    const int fft_size = int(state.range(0));
    const auto channels = static_cast<std::size_t>(state.range(1));
    veltrane::audio::AudioBuffer buffer;
    vv::Spectrum_Widget spectrum(nullptr);
    spectrum.setfftsize(fft_size);
    spectrum.setdualchannels(channels > 1);
    if (state.range(2) != 0) {
        spectrum.settings().set("smoothing", 5);
        spectrum.settings().set("harmonics", true);
        spectrum.settings().set("peakList", state.range(2) > 1);
        spectrum.settings().set("peakCount", 20);
    }
    const std::vector<veltrane::Array2D> input = blocks(channels);
    for (int b = 0; b < 64; ++b)
        buffer.handle_new_data(input[std::size_t(b)], 0.0, false);
    spectrum.set_buffer(&buffer);
    if (state.range(2) != 0) {
        spectrum.handle_new_data(input[0]);
        spectrum.plot()->view_model()->placeMarker(0.5);
        spectrum.plot()->view_model()->placeMarker(0.6);
    }

    std::size_t next = 0;
    for (auto _ : state) {
        const veltrane::Array2D& block = input[next++ % input.size()];
        buffer.ringbuffer.push(block.view(), 0.0);
        spectrum.handle_new_data(block);
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kFpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpectrumHandleNewData)
    ->Args({8192, 1, 0})
    ->Args({32, 1, 0})
    ->Args({16384, 1, 0})
    ->Args({16384, 1, 1})
    ->Args({16384, 1, 2})
    ->Args({8192, 2, 0})
    ->ArgNames({"N", "channels", "readouts"})
    ->Unit(benchmark::kMicrosecond);

// The plot's share: labels, bar geometry and peak markers for one spectrum
// of state.range(0) bins, alternating between two spectra so that markers
// rise, hold and fall.
void BM_SpectrumPlotSetdata(benchmark::State& state) {
    const auto bins = static_cast<std::size_t>(state.range(0));
    vv::SpectrumPlotWidget plot(nullptr);
    plot.setfreqrange(20, 20000);
    plot.setspecrange(-100, -20);
    std::vector<double> x(bins), a(bins), b(bins);
    const std::vector<double> noise = veltrane::bench::noise(2 * bins);
    for (std::size_t i = 0; i < bins; ++i) {
        x[i] = 24000.0 * double(i) / double(bins - 1);
        a[i] = -60.0 + 20.0 * noise[i];
        b[i] = -60.0 + 20.0 * noise[bins + i];
    }
    bool flip = false;
    for (auto _ : state) {
        plot.setdata(x, flip ? a : b, 1000.0, 500.0);
        flip = !flip;
    }
}
BENCHMARK(BM_SpectrumPlotSetdata)->Arg(4097)->Arg(8193)->Unit(benchmark::kMicrosecond);

// Decibels of a whole spectrum, against the plain logarithm.
void BM_PowerToDb(benchmark::State& state) {
    std::vector<double> power = veltrane::bench::noise(4097), db(4097);
    for (double& p : power)
        p = std::abs(p) * 1e-3;
    for (auto _ : state) {
        veltrane::signal::power_to_db(power, 1e-30, db);
        benchmark::DoNotOptimize(db.data());
    }
}
BENCHMARK(BM_PowerToDb)->Unit(benchmark::kMicrosecond);

void BM_Log10(benchmark::State& state) {
    std::vector<double> power = veltrane::bench::noise(4097), db(4097);
    for (double& p : power)
        p = std::abs(p) * 1e-3;
    for (auto _ : state) {
        for (std::size_t i = 0; i < power.size(); ++i)
            db[i] = 10.0 * std::log10(power[i] + 1e-30);
        benchmark::DoNotOptimize(db.data());
    }
}
BENCHMARK(BM_Log10)->Unit(benchmark::kMicrosecond);

}  // namespace
