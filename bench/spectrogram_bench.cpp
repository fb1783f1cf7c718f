#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QSGSimpleTextureNode>
#include <memory>

#include "audio/audiobuffer.h"
#include "bench_util.h"
#include "core/constants.h"
#include "plotting/spectrogramimagedata.h"
#include "plotting/spectrogramitem.h"
#include "views/common/settingsrows.h"
#include "views/spectrogram/spectrogramwidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// One captured block of noise through the shared history and every stage
// (FFTs, normalisation, frequency and time resampling, colours, the image
// ring) on a 1000 x 600 image, at FFT size state.range(0). Per block: the
// cost averages over the blocks that complete no hop at large sizes.
void BM_SpectrogramHandleNewData(benchmark::State& state) {
    const int fft = static_cast<int>(state.range(0));
    veltrane::audio::AudioBuffer buffer;
    vv::Spectrogram_Widget widget(nullptr);
    widget.set_buffer(&buffer);
    int index = 0;
    while (vv::fft_size_for_index(index) != fft)
        ++index;
    widget.settings().set(QStringLiteral("fftSize"), index);
    widget.image_plot()->image()->update_screen_size(kWidth, kHeight);

    const int fpb = veltrane::FRAMES_PER_BUFFER;
    const std::vector<double> samples = veltrane::bench::noise(64 * fpb);
    std::vector<veltrane::Array2D> blocks;
    for (int b = 0; b < 64; ++b) {
        veltrane::Array2D block(1, fpb);
        std::copy_n(samples.begin() + b * fpb, fpb, block.row(0).begin());
        blocks.push_back(std::move(block));
    }
    // Primed past the first FFT, with the time axis running.
    std::size_t next = 0;
    for (int b = 0; b < 64; ++b) {
        buffer.ringbuffer.push(blocks[next % blocks.size()].view(), 0.0);
        widget.handle_new_data(blocks[next++ % blocks.size()]);
    }
    for (auto _ : state) {
        const veltrane::Array2D& block = blocks[next++ % blocks.size()];
        buffer.ringbuffer.push(block.view(), 0.0);
        widget.handle_new_data(block);
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * fpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpectrogramHandleNewData)
    ->Arg(4096)
    ->Arg(32)
    ->Arg(16384)
    ->ArgName("N")
    ->Unit(benchmark::kMicrosecond);

class BenchItem : public vp::SpectrogramItem {
public:
    QSGNode* frame(QSGNode* old) {
        updatePolish();
        return updatePaintNode(old, nullptr);
    }
};

// One display tick between pushes: draw() and its repaint request, the paint
// time read, and the scene-graph update (a new window into the texture; no
// upload). GUI-thread time, as the synchronisation blocks the GUI thread.
void BM_SpectrogramScrollTick(benchmark::State& state) {
    BenchItem item;
    item.setSize({kWidth, kHeight});
    auto* data = item.curve();
    double now = 100.0;
    data->set_clock([&] { return now; });
    data->settimerange(10.0);
    data->set_jitter(0.0427, 0.0213);
    data->push(veltrane::extensions::PixelArray(kHeight, 3), now);
    std::unique_ptr<QSGNode> node(item.frame(nullptr));
    for (auto _ : state) {
        now += 0.0001;
        data->draw();
        QSGNode* same = item.frame(node.get());
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_SpectrogramScrollTick)->Unit(benchmark::kMicrosecond);

// A batch of new coloured columns into the image ring, and the staging of
// just those columns for the texture at the next frame.
void BM_SpectrogramImagePush(benchmark::State& state) {
    const auto columns = static_cast<std::size_t>(state.range(0));
    BenchItem item;
    item.setSize({kWidth, kHeight});
    auto* data = item.curve();
    data->settimerange(10.0);
    data->set_jitter(0.0427, 0.0213);
    const veltrane::extensions::PixelArray batch(kHeight, columns);
    std::unique_ptr<QSGNode> node(item.frame(nullptr));
    double t = 0.0;
    int frames = 0;
    for (auto _ : state) {
        data->push(batch, t += 0.02);
        item.frame(node.get());
        // The render thread binds the texture at every frame and empties it;
        // a fresh node now and then keeps the staged strips as few.
        if (++frames % 4 == 0) {
            state.PauseTiming();
            node.reset(item.frame(nullptr));
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_SpectrogramImagePush)->Arg(2)->Arg(64)->ArgName("columns")->Unit(benchmark::kMicrosecond);

}  // namespace
