#include <benchmark/benchmark.h>

#include <QDoubleSpinBox>
#include <cmath>
#include <numbers>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "views/scope/scopesettingsdialog.h"
#include "views/scope/scopewidget.h"

namespace vv = veltrane::views;

namespace {

// One captured block through the shared history and the scope at a given time
// range (state.range(0), in ms), on a triggering 1 kHz sine; one or two
// channels (state.range(1)). The history is primed so every block triggers
// on a full window.
void BM_ScopeHandleNewData(benchmark::State& state) {
    const double ms = double(state.range(0));
    const auto channels = static_cast<std::size_t>(state.range(1));
    veltrane::audio::AudioBuffer buffer;
    vv::Scope_Widget scope(nullptr);
    scope.set_buffer(&buffer);
    scope.settings_dialog()->timerange_spinbox()->setValue(ms);

    const int fpb = veltrane::FRAMES_PER_BUFFER;
    // 48 blocks cover a whole number of periods of the 48-sample sine, so
    // cycling through them keeps the signal continuous.
    std::vector<veltrane::Array2D> blocks;
    for (int b = 0; b < 48; ++b) {
        veltrane::Array2D block(channels, fpb);
        for (std::size_t c = 0; c < channels; ++c)
            for (int k = 0; k < fpb; ++k)
                block(c, k) = 0.5 * std::sin(2 * std::numbers::pi * double(b * fpb + k) / 48.0 + double(c));
        blocks.push_back(std::move(block));
    }
    const auto needed = static_cast<std::size_t>(2 * ms * 48 / fpb + 2);
    for (std::size_t b = 0; b < needed; ++b)
        buffer.handle_new_data(blocks[b % blocks.size()], 0.0, false);

    std::size_t next = needed;
    for (auto _ : state) {
        const veltrane::Array2D& block = blocks[next++ % blocks.size()];
        buffer.ringbuffer.push(block.view(), 0.0);
        scope.handle_new_data(block);
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * fpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScopeHandleNewData)
    ->ArgsProduct({{50, 1000}, {1, 2}})
    ->ArgNames({"ms", "channels"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
