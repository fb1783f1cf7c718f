#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "views/common/viewsettings.h"
#include "views/scope/scopewidget.h"

namespace vv = veltrane::views;

namespace {

// The shared history and a scope at a given time range (ms), on a triggering
// 1 kHz sine of one or two channels. The history is primed so every block
// triggers on a full window.
struct ScopeRig {
    ScopeRig(double ms, std::size_t channels) {
        scope.set_buffer(&buffer);
        scope.settings().set(QStringLiteral("timeRange"), ms);
        const int fpb = veltrane::FRAMES_PER_BUFFER;
        // 48 blocks cover a whole number of periods of the 48-sample sine, so
        // cycling through them keeps the signal continuous.
        for (int b = 0; b < 48; ++b) {
            veltrane::Array2D block(channels, fpb);
            for (std::size_t c = 0; c < channels; ++c)
                for (int k = 0; k < fpb; ++k)
                    block(c, k) =
                        0.5 * std::sin(2 * std::numbers::pi * double(b * fpb + k) / 48.0 + double(c));
            blocks.push_back(std::move(block));
        }
        const auto needed = static_cast<std::size_t>(2 * ms * 48 / fpb + 2);
        for (std::size_t b = 0; b < needed; ++b)
            buffer.handle_new_data(blocks[b % blocks.size()], 0.0, false);
        next = needed;
    }

    // One captured block into the history and the scope.
    void block() {
        const veltrane::Array2D& block = blocks[next++ % blocks.size()];
        buffer.ringbuffer.push(block.view(), 0.0);
        scope.handle_new_data(block);
    }

    veltrane::audio::AudioBuffer buffer;
    vv::Scope_Widget scope{nullptr};
    std::vector<veltrane::Array2D> blocks;
    std::size_t next = 0;
};

void realtime_factor(benchmark::State& state, double blocks_per_iteration) {
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * blocks_per_iteration * veltrane::FRAMES_PER_BUFFER /
                               veltrane::SAMPLING_RATE,
                           benchmark::Counter::kIsRate);
}

// One captured block (state.range(0) ms, state.range(1) channels).
void BM_ScopeHandleNewData(benchmark::State& state) {
    ScopeRig rig(double(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state)
        rig.block();
    realtime_factor(state, 1.0);
}
BENCHMARK(BM_ScopeHandleNewData)
    ->ArgsProduct({{50, 1000}, {1, 2}})
    ->ArgNames({"ms", "channels"})
    ->Unit(benchmark::kMicrosecond);

// One display tick at 50 frames a second: the two blocks captured since the
// last one (about 94 arrive a second), then the tick that draws.
void BM_ScopeDisplayTick(benchmark::State& state) {
    ScopeRig rig(double(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        rig.block();
        rig.block();
        rig.scope.canvasUpdate();
    }
    realtime_factor(state, 2.0);
}
BENCHMARK(BM_ScopeDisplayTick)
    ->ArgsProduct({{50, 1000}, {1, 2}})
    ->ArgNames({"ms", "channels"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
