// The player's output callback per 512-frame block: what the audio thread
// spends to fill one block from the recorded history.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/audiobackend.h"
#include "playback/player.h"

using veltrane::Array2D;
using veltrane::audio::AudioBackend;
using veltrane::audio::DeviceRecord;
using veltrane::audio::OutputCallback;
using veltrane::audio::OutputStream;
using veltrane::playback::Player;

namespace {

// args: output channels, recorded channels
void BM_PlayerOutputCallback(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const auto recorded = static_cast<std::size_t>(state.range(1));
    // The backend lists one made-up output device whose channel count is the first argument.
    AudioBackend backend(AudioBackend::Mode::Detached);
    DeviceRecord out;
    out.name = "bench";
    out.max_output_channels = channels;
    backend.output_devices = {out};
    OutputCallback callback;
    // Instead of opening a device, the stream factory keeps the output callback the player hands
    // over, so the loop below can call it directly as the audio thread would.
    Player player(backend, nullptr, [&callback](const DeviceRecord&, OutputCallback cb) {
        callback = std::move(cb);
        return std::make_unique<OutputStream>();
    });
    Array2D block(recorded, 512);
    for (std::size_t c = 0; c < recorded; ++c)
        for (std::size_t i = 0; i < 512; ++i)
            block(c, i) = 0.5 * static_cast<double>(i % 64) / 64.0 - 0.25;
    // 30 * 48000 / 512 is 2812 blocks, about 30 s of recorded history at 48 kHz.
    for (int n = 0; n < 30 * 48000 / 512; ++n)
        player.handle_new_data(block);
    // Room for 512 frames of one 16-bit sample per output channel.
    std::vector<std::int16_t> buffer(512 * static_cast<std::size_t>(channels));
    player.play();
    std::int64_t blocks = 0;
    for (auto _ : state) {
        // Wind back before the recording runs out, outside the timing.
        if (++blocks % 2000 == 0) {
            state.PauseTiming();
            player.stop();
            player.play();
            state.ResumeTiming();
        }
        callback(buffer.data(), 512, nullptr, 0);
        benchmark::DoNotOptimize(buffer.data());
    }
    // As a rate, the seconds of audio produced per second measured, that is, how many times faster
    // than real time.
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 512.0 / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerOutputCallback)->Args({2, 1})->Args({2, 2})->Args({32, 1})->Args({32, 2});

}  // namespace
