#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "signal/audioproc.h"
#include "signal/pitchestimator.h"
#include "views/common/viewsettings.h"
#include "views/pitch/pitchtracker.h"
#include "views/pitch/pitchtrackerwidget.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;

// 440 Hz with eight harmonics; `blocks` blocks of it.
std::vector<veltrane::Array2D> tone_blocks(int blocks) {
    std::vector<veltrane::Array2D> out;
    for (int b = 0; b < blocks; ++b) {
        veltrane::Array2D block(1, kFpb);
        for (int k = 0; k < kFpb; ++k) {
            const double phase =
                2 * std::numbers::pi * 440.0 * double(b * kFpb + k) / veltrane::SAMPLING_RATE;
            for (int h = 1; h <= 8; ++h)
                block(0, k) += 0.3 / h * std::sin(h * phase);
        }
        out.push_back(std::move(block));
    }
    return out;
}

// One captured block through the shared history and the widget, at a
// duration of state.range(0) seconds (30 is the default, 600 the heaviest:
// a 7032-point curve). One block in eight completes a hop and pays for the
// estimate and the curve; the figure is the mean per block.
void BM_PitchHandleNewData(benchmark::State& state) {
    veltrane::audio::AudioBuffer buffer;
    vv::PitchTrackerWidget widget(nullptr);
    widget.set_buffer(&buffer);
    widget.settings().set(QStringLiteral("duration"), int(state.range(0)));
    const std::vector<veltrane::Array2D> blocks = tone_blocks(64);
    std::size_t next = 0;
    for (; next < 32; ++next)
        buffer.handle_new_data(blocks[next], 0.0, false);

    for (auto _ : state) {
        const veltrane::Array2D& block = blocks[next++ % blocks.size()];
        buffer.ringbuffer.push(block.view(), 0.0);
        widget.handle_new_data(block);
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kFpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PitchHandleNewData)->Arg(30)->Arg(600)->ArgName("duration_s")->Unit(benchmark::kMicrosecond);

// One hop's work alone: the 16384-point FFT and the pitch estimate.
void BM_PitchEstimate(benchmark::State& state) {
    veltrane::audio::RingBuffer ring;
    vv::PitchTracker tracker(&ring);
    std::vector<double> frame;
    for (const auto& block : tone_blocks(32))
        frame.insert(frame.end(), block.row(0).begin(), block.row(0).end());
    for (auto _ : state)
        benchmark::DoNotOptimize(tracker.estimate(frame));
}
BENCHMARK(BM_PitchEstimate)->Unit(benchmark::kMicrosecond);

// The estimator alone on one power spectrum, at the tracker's size (16384)
// and the FFT Spectrum's default (8192): a 440 Hz tone with eight harmonics,
// a 55 Hz sawtooth up to 20 kHz (363 peaks, the most to weigh) and white
// noise (peaks everywhere, all under the noise floor).
void BM_PitchEstimator(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<double> frame(static_cast<std::size_t>(n));
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        if (state.range(1) == 0)
            for (int h = 1; h <= 8; ++h)
                v += 0.3 / h * std::sin(2 * std::numbers::pi * 440.0 * h * i / veltrane::SAMPLING_RATE);
        else if (state.range(1) == 1)
            for (int h = 1; h * 55.0 < 20000.0; ++h)
                v += 0.3 / h * std::sin(2 * std::numbers::pi * 55.0 * h * i / veltrane::SAMPLING_RATE + h);
        else
            v = noise(rng);
        frame[static_cast<std::size_t>(i)] = v;
    }
    veltrane::signal::audioproc proc;
    proc.set_fftsize(n);
    const std::span<const double> spectrum = proc.analyzelive(frame);
    const std::vector<double> power(spectrum.begin(), spectrum.end());
    veltrane::signal::PitchEstimator estimator;
    for (auto _ : state)
        benchmark::DoNotOptimize(estimator.estimate(power, double(veltrane::SAMPLING_RATE) / n, 1e-7));
}
BENCHMARK(BM_PitchEstimator)
    ->ArgsProduct({{16384, 8192}, {0, 1, 2}})
    ->ArgNames({"fft_size", "signal"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
