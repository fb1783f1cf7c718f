#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSGGeometryNode>
#include <memory>
#include <vector>

#include "plotting/plotcurve.h"
#include "plotting/plotfilledcurve.h"
#include "plotting/scaledivision.h"
#include "scales/logarithmicscale.h"

namespace vp = veltrane::plotting;

namespace {

template <class Item>
struct Exposed : Item {
    QSGNode* paint(QSGNode* old) { return Item::updatePaintNode(old, nullptr); }
};

// One spectrum frame at the largest FFT size: 8193 bars refilled into the
// node kept from the previous frame.
void BM_PlotFilledCurveRefill(benchmark::State& state) {
    const auto bars = static_cast<std::size_t>(state.range(0));
    Exposed<vp::PlotFilledCurve> item;
    item.setSize({1200, 600});
    std::vector<double> l(bars), r(bars), y(bars), z(bars);
    for (std::size_t i = 0; i < bars; ++i) {
        l[i] = (double(i) - 0.5) / double(bars - 1);
        r[i] = (double(i) + 0.5) / double(bars - 1);
        y[i] = 0.3 + 0.4 * double(i % 17) / 17.0;
        z[i] = double(i % 11) / 11.0;
    }
    item.curve()->setData(l, r, y, z, 1.0);
    std::unique_ptr<QSGNode> node(item.paint(nullptr));
    for (auto _ : state) {
        QSGNode* same = item.paint(node.get());
        benchmark::DoNotOptimize(same);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bars));
}
BENCHMARK(BM_PlotFilledCurveRefill)->Arg(8193)->Unit(benchmark::kMicrosecond);

// One scope frame at 100 ms: 4800 points.
void BM_PlotCurveRefill(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Exposed<vp::PlotCurve> item;
    item.setSize({1200, 600});
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = double(i) / double(n - 1);
        y[i] = 0.5 + 0.4 * double(i % 97) / 97.0;
    }
    item.curve()->setData(x, y);
    std::unique_ptr<QSGNode> node(item.paint(nullptr));
    for (auto _ : state) {
        QSGNode* same = item.paint(node.get());
        benchmark::DoNotOptimize(same);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_PlotCurveRefill)->Arg(4800)->Unit(benchmark::kMicrosecond);

// A frequency-range change on a logarithmic axis: ticks, labels and the Tick
// objects, including releasing the previous ones.
void BM_ScaleDivisionLog(benchmark::State& state) {
    vp::ScaleDivision division(20, 20000);
    division.setScale(veltrane::scales::Logarithmic);
    bool flip = false;
    for (auto _ : state) {
        division.setRange(20, flip ? 20000 : 20001);
        flip = !flip;
        // Release the previous ticks as the event loop would; the second call
        // compacts Qt's posted-event list, which a type-filtered pass leaves
        // growing outside an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_ScaleDivisionLog)->Unit(benchmark::kMicrosecond);

}  // namespace
