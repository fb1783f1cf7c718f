// Block intake: history push and read, and block assembly from the capture ring.
#include <benchmark/benchmark.h>

#include "audio/audiobackend.h"
#include "audio/audiobuffer.h"
#include "audio/ringbuffer.h"
#include "core/log.h"

using namespace veltrane;

namespace {

constexpr double kBlockSeconds = 512.0 / 48000.0;

void report_realtime(benchmark::State& state, int blocksPerIteration = 1) {
    const double blocks = static_cast<double>(state.iterations()) * blocksPerIteration;
    // Seconds of audio handled per second of CPU, and time per 512-frame block.
    state.counters["x_realtime"] = benchmark::Counter(kBlockSeconds * blocks, benchmark::Counter::kIsRate);
    state.counters["blocks"] =
        benchmark::Counter(blocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RingBufferPushAndRead(benchmark::State& state) {
    audio::RingBuffer rb;
    Array2D block(2, 512, 0.25);
    double t = 0;
    double sink = 0;
    for (auto _ : state) {
        rb.push(block.view(), t += kBlockSeconds);
        auto v = rb.data(4096);
        sink += v(1, 4095);
    }
    benchmark::DoNotOptimize(sink);
    report_realtime(state);
}
BENCHMARK(BM_RingBufferPushAndRead);

struct Capture {
    explicit Capture(int channels)
        : backend(audio::AudioBackend::Mode::Detached),
          action(std::make_shared<audio::RecordingAction>(
              std::make_shared<audio::CaptureRingBuffer>(audio::AudioBackend::kCaptureRingFrames, channels))),
          frames(512 * static_cast<std::size_t>(channels), 0.1f) {
        backend.attach_capture(action, channels);
        backend.set_duo_input();
    }
    // Fills the ring with kBatch blocks; timing one fetch of a whole batch
    // keeps the pause/resume overhead out of the per-block figure.
    static constexpr int kBatch = 64;
    void feed() {
        for (int i = 0; i < kBatch; ++i)
            action->ring->write(frames.data(), 512);
    }
    audio::AudioBackend backend;
    std::shared_ptr<audio::RecordingAction> action;
    std::vector<float> frames;
};

void BM_FetchAudioData32To2(benchmark::State& state) {
    Capture cap(32);
    double sink = 0;
    QObject::connect(&cap.backend, &audio::AudioBackend::new_data_available,
                     [&](const Array2D& b, double, bool) { sink += b(1, 511); });
    for (auto _ : state) {
        state.PauseTiming();
        cap.feed();
        state.ResumeTiming();
        cap.backend.fetchAudioData();
    }
    benchmark::DoNotOptimize(sink);
    report_realtime(state, Capture::kBatch);
}
BENCHMARK(BM_FetchAudioData32To2);

// One display tick of the shell without docks: one block fetched, pushed into
// the shared history and announced.
void BM_ShellDisplayTick(benchmark::State& state) {
    Capture cap(32);
    audio::AudioBuffer history;
    QObject::connect(&cap.backend, &audio::AudioBackend::new_data_available, &history,
                     &audio::AudioBuffer::handle_new_data);
    for (auto _ : state) {
        state.PauseTiming();
        cap.feed();
        state.ResumeTiming();
        cap.backend.fetchAudioData();
    }
    report_realtime(state, Capture::kBatch);
}
BENCHMARK(BM_ShellDisplayTick);

}  // namespace
