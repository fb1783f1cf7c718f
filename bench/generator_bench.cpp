#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/audiobackend.h"
#include "core/constants.h"
#include "views/generator/generatorviewmodel.h"
#include "views/generator/generatorwidget.h"

namespace vg = veltrane::generators;

namespace {

// The generator's output callback for one 512-frame block while playing:
// the kind (state.range(0): sine, white, pink, sweep, burst) on a device of
// state.range(1) output channels.
void BM_GeneratorCallback(benchmark::State& state) {
    const auto kind = static_cast<int>(state.range(0));
    const auto channels = static_cast<int>(state.range(1));
    veltrane::audio::AudioBackend backend(veltrane::audio::AudioBackend::Mode::Detached);
    vg::Generator_Widget widget(nullptr, backend);
    auto* vm = widget.generator_view_model();
    vm->setGeneratorIndex(kind);
    vm->setIsPlaying(1);

    const int fpb = veltrane::FRAMES_PER_BUFFER;
    std::vector<std::int16_t> out(static_cast<std::size_t>(fpb * channels));
    widget.audio_callback(out.data(), fpb, channels, nullptr, 0);  // the fade-in
    // Sweep with a change: a new parameter set published before every block
    // (GUI side included), so the block searches for a crest and restarts
    // the sweep there.
    const bool change = state.range(2) != 0;
    double stop = 1000;
    for (auto _ : state) {
        if (change)
            vm->sweepGenerator()->setStop_frequency(stop = stop == 1000 ? 1001 : 1000);
        widget.audio_callback(out.data(), fpb, channels, nullptr, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * fpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeneratorCallback)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {2, 32}, {0}})
    ->Args({3, 2, 1})
    ->Args({3, 32, 1})
    ->ArgNames({"kind", "channels", "change"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
