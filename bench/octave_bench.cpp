#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "core/constants.h"
#include "views/octave/histplot.h"
#include "views/octave/octavespectrumwidget.h"

namespace vv = veltrane::views;

namespace {

constexpr int kFpb = veltrane::FRAMES_PER_BUFFER;

void realtime(benchmark::State& state) {
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kFpb / veltrane::SAMPLING_RATE, benchmark::Counter::kIsRate);
}

// One captured block through the octave spectrum: the decimating filter bank,
// the smoothing of every band, dB and weighting, and the plot's bars, peaks
// and labels. Bands per octave state.range(0), default 1 s response.
void BM_OctaveHandleNewData(benchmark::State& state) {
    vv::OctaveSpectrum_Widget widget(nullptr);
    widget.setbandsperoctave(int(state.range(0)));

    const std::vector<double> noise = veltrane::bench::noise(64 * kFpb);
    std::vector<veltrane::Array2D> blocks;
    for (int b = 0; b < 64; ++b) {
        veltrane::Array2D block(1, kFpb);
        for (int k = 0; k < kFpb; ++k)
            block(0, k) = 0.5 * noise[std::size_t(b * kFpb + k)];
        blocks.push_back(std::move(block));
    }
    for (const auto& block : blocks)
        widget.handle_new_data(block);

    std::size_t next = 0;
    for (auto _ : state)
        widget.handle_new_data(blocks[next++ % blocks.size()]);
    realtime(state);
}
BENCHMARK(BM_OctaveHandleNewData)->Arg(3)->Arg(24)->ArgName("bands")->Unit(benchmark::kMicrosecond);

// The filter bank alone at 24 bands per octave, per 512-frame block: what
// bench/octave_sosfilt.py does with scipy's sosfilt, for comparison.
void BM_OctaveBank24(benchmark::State& state) {
    veltrane::signal::Octave_Filters bank(24);
    const std::vector<double> noise = veltrane::bench::noise(64 * kFpb);
    std::vector<std::vector<double>> blocks;
    for (int b = 0; b < 64; ++b) {
        blocks.emplace_back(noise.begin() + b * kFpb, noise.begin() + (b + 1) * kFpb);
        for (double& v : blocks.back())
            v *= 0.5;
    }
    for (const auto& block : blocks)
        bank.filter(block);
    std::size_t next = 0;
    for (auto _ : state) {
        const auto out = bank.filter(blocks[next++ % blocks.size()]);
        benchmark::DoNotOptimize(out.y.back().data());
    }
    realtime(state);
}
BENCHMARK(BM_OctaveBank24)->Unit(benchmark::kMicrosecond);

// The plot's share alone: bars, peak hold and labels for one set of levels.
void BM_HistPlotSetdata(benchmark::State& state) {
    const int bpo = int(state.range(0));
    const veltrane::signal::Octave_Filters filters(bpo);
    QStringList labels;
    for (const auto& l : filters.f_nominal())
        labels << QString::fromStdString(l);
    vv::HistPlot plot(nullptr);
    plot.setspecrange(-80, -20);
    const std::vector<double> noise = veltrane::bench::noise(std::size_t(64 * filters.nbands()));
    std::vector<std::vector<double>> levels(64, std::vector<double>(std::size_t(filters.nbands())));
    for (std::size_t s = 0; s < levels.size(); ++s)
        for (std::size_t b = 0; b < levels[s].size(); ++b)
            levels[s][b] = -50.0 + 10.0 * noise[s * levels[s].size() + b];

    std::size_t next = 0;
    for (auto _ : state)
        plot.setdata(filters.flow(), filters.fhigh(), filters.fi(), labels, levels[next++ % levels.size()]);
    realtime(state);
}
BENCHMARK(BM_HistPlotSetdata)->Arg(3)->Arg(24)->ArgName("bands")->Unit(benchmark::kMicrosecond);

}  // namespace
