/*
 * Builds two plot models in C++: a two-channel waveform on linear axes, and a bar spectrum with
 * peak markers on a logarithmic frequency axis. It hands them, with a fixed-pitch font, to
 * PlotDemo.qml and shows the result at 960×640. The tests then grab the window and look for pixels
 * where the same formulas that built the data say they must be. They also read axis label texts by
 * objectName through the visual item tree, and move the pointer to compare the read-out with the
 * axis formatters. SetUp returns only after a first frame has been swapped.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <numbers>
#include <vector>

#include "plotting/curve.h"
#include "plotting/filledcurve.h"
#include "plotting/plotcurve.h"
#include "plotting/plotfilledcurve.h"
#include "plotting/qmltypes.h"
#include "plotting/scopedata.h"
#include "scales/logarithmicscale.h"
#include "testutil.h"

namespace vp = veltrane::plotting;

namespace {

// The window size the fixture opens with; the first test expects the time plot area to take more
// than 70% of the width and 30% of the height.
constexpr int kWidth = 960;
constexpr int kHeight = 640;

// Two periods over f in [0, 1], with amplitude 0.8.
double sineAt(double f) {
    return 0.8 * std::sin(2 * std::numbers::pi * 2 * f);
}
double sineRow(double f) {
    return 1.0 - (sineAt(f) + 1.0) / 2.0;
}

// Frequency of bar i of the synthetic spectrum and its level in dB.
double barLevel(double hz) {
    // A 60 dB bump centred on 1 kHz, with its width measured in semitones: one semitone away it is
    // 60·e^-1, about 22 dB.
    const double tone = 60.0 * std::exp(-std::pow(std::log2(hz / 1000.0) * 12.0, 2.0));
    // A slope falling 10 dB per decade from -70 dB at 100 Hz; at exactly 1 kHz the result is -80 +
    // 60 = -20 dB.
    return -70.0 - 10.0 * std::log10(hz / 100.0) + tone;
}

class PlotDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vp::registerQmlTypes(); }

    void SetUp() override {
        // Waveform on linear axes.
        time.horizontal_axis()->setName("Time (ms)");
        time.horizontal_axis()->setRange(-25, 25);
        // "%#.3g" keeps three significant digits including trailing zeros;
        // ReadoutFollowsThePointer formats its expectations the same way.
        time.horizontal_axis()->setTrackerFormatter(
            [](double v) { return QString::asprintf("%#.3g ms", v); });
        time.vertical_axis()->setName("Signal");
        time.vertical_axis()->setTrackerFormatter([](double v) { return QString::asprintf("%#.3g", v); });
        auto* ch1 = new vp::Curve;
        ch1->setName("Ch1");
        auto* ch2 = new vp::Curve;
        ch2->setName("Ch2");
        // x runs from 0 to exactly 1 because it divides by size - 1. The y values are already row
        // fractions, and Ch2 is a cosine of 0.35 amplitude with five periods.
        std::vector<double> x(2400), y1(2400), y2(2400);
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = double(i) / double(x.size() - 1);
            y1[i] = sineRow(x[i]);
            y2[i] = 1.0 - (0.35 * std::cos(2 * std::numbers::pi * 5 * x[i]) + 1.0) / 2.0;
        }
        ch1->setData(x, y1);
        ch2->setData(x, y2);
        time.add_plot_item(ch1);
        time.add_plot_item(ch2);

        // Bar spectrum on a logarithmic frequency axis, peaks behind.
        vp::Axis* f = spectrum.horizontal_axis();
        f->setName("Frequency (Hz)");
        f->setScale(veltrane::scales::Logarithmic);
        f->setRange(20, 22000);
        f->setShowMinorGridLines(true);
        f->setTrackerFormatter([](double v) { return QString::asprintf("%.0f Hz", v); });
        spectrum.vertical_axis()->setName("PSD (dB)");
        spectrum.vertical_axis()->setRange(-100, 0);
        spectrum.vertical_axis()->setTrackerFormatter(
            [](double v) { return QString::asprintf("%.1f dB", v); });
        spectrum.setShowLegend(false);
        // 1025 bins over 0 to 24000 Hz, so df = 24000 / 1024 = 23.4375 Hz.
        const int bins = 1025;
        const double df = 24000.0 / (bins - 1);
        std::vector<double> left(bins), right(bins), top(bins), z(bins), peak(bins), peakZ(bins);
        for (int i = 0; i < bins; ++i) {
            // Each bar spans half a bin either side of its centre. The first lower edge is 1e-10
            // rather than 0, which a logarithmic axis cannot place, and the last upper edge is
            // held at 24000 Hz.
            const double lo = i == 0 ? 1e-10 : (i - 0.5) * df;
            const double hi = i == bins - 1 ? 24000.0 : (i + 0.5) * df;
            // The edges go through the axis's own transform, so the bars land where the
            // logarithmic axis puts their frequencies.
            left[i] = f->coordinate_transform()->toScreen(lo);
            right[i] = f->coordinate_transform()->toScreen(hi);
            // Clamping to 1 Hz keeps bin 0 out of log10(0).
            const double level = barLevel(std::max(i * df, 1.0));
            // -100 dB maps to row 1 (the bottom) and 0 dB to row 0. The bin nearest 1 kHz (about
            // 1008 Hz, about -21 dB) gets a top of about 0.21 and an intensity of about 0.79, with
            // its half-intensity peak marker 0.04 higher.
            top[i] = 1.0 - (level + 100.0) / 100.0;
            z[i] = (level + 100.0) / 100.0;
            peak[i] = top[i] - 0.04;
            peakZ[i] = 0.5;
        }
        auto* bars = new vp::FilledCurve(vp::CurveType::SIGNAL);
        // A baseline of 1.0 grows the bars up from the bottom edge.
        bars->setData(left, right, top, z, 1.0);
        auto* peaks = new vp::FilledCurve(vp::CurveType::PEEK);
        peaks->setData(left, right, peak, peakZ, 1.0);
        spectrum.add_plot_item(bars);
        spectrum.add_plot_item(peaks);
        // Removing and re-inserting at index 0 moves the peak markers before the bars in the item
        // list, and exercises both calls.
        spectrum.remove_plot_item(peaks);
        spectrum.insert_plot_item(0, peaks);

        view = std::make_unique<QQuickView>(&engine, nullptr);
        // The root follows the window size, which the narrow-plot test depends on when it resizes.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(
            {{"viewModel", QVariant::fromValue<QObject*>(&time)},
             {"spectrumModel", QVariant::fromValue<QObject*>(&spectrum)},
             {"fixedFont", QFontDatabase::systemFont(QFontDatabase::FixedFont).family()}});
        view->setSource(QUrl::fromLocalFile(QString::fromStdString(veltrane::test::source_dir()) +
                                            "/src/qml/PlotDemo.qml"));
        // On failure, every QML error is joined into the assertion message.
        ASSERT_EQ(view->status(), QQuickView::Ready) << [&] {
            QString all;
            for (const auto& e : view->errors())
                all += e.toString() + "\n";
            return all.toStdString();
        }();
        view->resize(kWidth, kHeight);
        // Listening before the window shows: on an idle machine the first
        // frame can be swapped before the exposure wait returns.
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Either the frame has already arrived, or it is waited for up to five seconds.
        ASSERT_TRUE(swapped.count() > 0 || swapped.wait(5000));
    }

    // Looks for name anywhere under the named plot frame, returning null if either is missing.
    QQuickItem* find(const char* plot, const char* name) {
        auto* frame = view->rootObject()->findChild<QQuickItem*>(plot);
        return frame ? frame->findChild<QQuickItem*>(name) : nullptr;
    }

    // Repeater delegates are visual children only, so search the item tree.
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
        if (item->objectName() == name)
            out << item;
        for (QQuickItem* child : item->childItems())
            collect(child, name, out);
    }
    // Only visible items count, so labels hidden to avoid overlap drop out of the list.
    QStringList texts(const char* plot, const char* name) {
        QList<QQuickItem*> items;
        collect(view->rootObject()->findChild<QQuickItem*>(plot), name, items);
        QStringList out;
        for (QQuickItem* i : items)
            if (i->isVisible())
                out << i->property("text").toString();
        return out;
    }

    // Gives logical scene coordinates; callers multiply by the device pixel ratio to index the
    // grabbed image.
    QRectF sceneRect(QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // Sums the absolute channel differences: 0 for equal colours, at most 765, with alpha ignored.
    static int distance(QRgb a, QColor b) {
        return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
    }

    QQmlEngine engine;
    vp::Scope_Data time;
    vp::Scope_Data spectrum;
    // Declared last, so the view is destroyed before the models and the engine it uses.
    std::unique_ptr<QQuickView> view;
};

}  // namespace

TEST_F(PlotDemo, RendersAxesGridAndCurvesWhereTheDataSays) {
    // The pointer rests over the spectrum, away from the sampled pixels, so
    // the picture shows the crosshair and its read-out.
    {
        const QRectF s = sceneRect(find("spectrumPlot", "plotArea"));
        // The spot, 72% across and 30% down, is away from every pixel checked below. One frame is
        // waited for, and a timeout is not an error.
        QTest::mouseMove(view.get(), QPoint(int(s.x() + 0.72 * s.width()), int(s.y() + 0.3 * s.height())));
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        swapped.wait(1000);
    }
    QImage image = view->grabWindow();
    ASSERT_FALSE(image.isNull());
    const QString artifacts = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../artifacts");
    QDir().mkpath(artifacts);
    image.save(artifacts + "/plot_demo.png");
    // Scene coordinates times this ratio give image pixels.
    const qreal dpr = image.devicePixelRatio();

    QQuickItem* area = find("timePlot", "plotArea");
    ASSERT_TRUE(area);
    const QRectF r = sceneRect(area);
    EXPECT_GT(r.width(), kWidth * 0.7);
    EXPECT_GT(r.height(), kHeight * 0.3);

    // Tick labels and titles are there.
    const QStringList hLabels = texts("timePlot", "hLabel");
    const QStringList vLabels = texts("timePlot", "vLabel");
    ASSERT_GE(hLabels.size(), 3);
    ASSERT_GE(vLabels.size(), 3);
    EXPECT_EQ(hLabels.first(), "-25");
    EXPECT_EQ(hLabels.last(), "25");
    EXPECT_EQ(vLabels.first(), "-1.0");
    EXPECT_EQ(vLabels.last(), "1.0");
    // On the logarithmic axis from 20 to 22000 Hz, only the three decades get labels.
    EXPECT_EQ(texts("spectrumPlot", "hLabel"), QStringList({"100", "1000", "10000"}));
    EXPECT_EQ(texts("timePlot", "hTitle"), QStringList{"Time (ms)"});
    EXPECT_EQ(texts("spectrumPlot", "vTitle"), QStringList{"PSD (dB)"});

    // The first curve's pixels sit where x * width, y * height puts them.
    QList<vp::PlotCurve*> curves;
    {
        QList<QQuickItem*> all;
        // Curves carry no objectName, so collecting with an empty name and casting picks them out;
        // Ch1 is expected first in tree order.
        collect(area, "", all);
        for (QQuickItem* i : all)
            if (auto* c = qobject_cast<vp::PlotCurve*>(i))
                curves << c;
    }
    ASSERT_EQ(curves.size(), 2);
    const QColor ch1 = curves[0]->color();
    struct Row {
        double f;
    } const rows[] = {{0.05}, {0.125}, {0.2}, {0.33}, {0.5}, {0.625}, {0.8}, {0.95}};
    for (const Row& row : rows) {
        // For example, f = 0.125 gives sineAt = 0.8 and row 0.1, so the pixel sits a tenth of the
        // way down.
        const int px = int((r.x() + row.f * r.width()) * dpr);
        const int py = int((r.y() + sineRow(row.f) * r.height()) * dpr);
        // A 3×7 window around the expected pixel allows for line width and rounding; the nearest
        // colour in it must be within 60.
        int best = 1000;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
                best = std::min(best, distance(image.pixel(px + dx, py + dy), ch1));
        EXPECT_LT(best, 60) << "curve pixel missing at f=" << row.f << " (" << px << ", " << py << ")";
        // Far from the curve there is no curve colour.
        const int away = int((r.y() + (sineRow(row.f) > 0.5 ? 0.1 : 0.9) * r.height()) * dpr);
        EXPECT_GT(distance(image.pixel(px, away), ch1), 150) << row.f;
    }

    // A vertical grid line at the centre tick (0 ms), in the grid colour, and
    // the plot background beside it.
    const int cx = int((r.x() + std::floor(0.5 * r.width())) * dpr);
    const int cy = int((r.y() + 0.02 * r.height()) * dpr);
    EXPECT_NE(image.pixel(cx, cy), image.pixel(cx + 3, cy));

    // The 1 kHz bar of the spectrum, at log10(1000 / 20) / log10(22000 / 20).
    QQuickItem* spectrumArea = find("spectrumPlot", "plotArea");
    ASSERT_TRUE(spectrumArea);
    const QRectF s = sceneRect(spectrumArea);
    // log10(50) / log10(1100) is about 0.559 of the plot width.
    const double f1k = std::log10(1000.0 / 20.0) / std::log10(22000.0 / 20.0);
    const int bx = int((s.x() + f1k * s.width()) * dpr);
    // 90% down is well below the 1 kHz bar's top at about 0.2, so the pixel must be bar green.
    const QRgb inBar = image.pixel(bx, int((s.y() + 0.9 * s.height()) * dpr));
    EXPECT_LT(qRed(inBar), 40);
    EXPECT_GT(qGreen(inBar), 150);
    EXPECT_LT(qBlue(inBar), 40);
    // Above the peak markers: background, not bars.
    const QRgb above = image.pixel(bx, int((s.y() + 0.02 * s.height()) * dpr));
    EXPECT_LT(qGreen(above), 80);
}

TEST_F(PlotDemo, ReadoutFollowsThePointer) {
    QQuickItem* area = find("timePlot", "plotArea");
    ASSERT_TRUE(area);
    const QRectF r = sceneRect(area);
    struct {
        double fx, fy;
    } const rows[] = {{0.75, 0.25}, {0.1, 0.9}};
    for (const auto& row : rows) {
        const QPoint p(int(r.x() + row.fx * r.width()), int(r.y() + row.fy * r.height()));
        QTest::mouseMove(view.get(), p);
        auto* h =
            view->rootObject()->findChild<QQuickItem*>("timePlot")->findChild<QObject*>("readoutHorizontal");
        auto* v =
            view->rootObject()->findChild<QQuickItem*>("timePlot")->findChild<QObject*>("readoutVertical");
        ASSERT_TRUE(h && v);
        // The expected values are worked back from the integer pointer position, not from fx and
        // fy, so truncation cannot cause a mismatch; fx = 0.75 gives about 12.5 ms.
        const double x = -25.0 + 50.0 * (p.x() - r.x()) / r.width();
        const double y = -1.0 + 2.0 * (1.0 - (p.y() - r.y()) / r.height());
        (void)QTest::qWaitFor(
            [&] { return h->property("text").toString() == QString::asprintf("%#.3g ms", x); }, 5000);
        EXPECT_EQ(h->property("text").toString(), QString::asprintf("%#.3g ms", x));
        EXPECT_EQ(v->property("text").toString(), QString::asprintf("%#.3g", y));
    }
}

TEST_F(PlotDemo, NarrowPlotThinsLabelsInsteadOfOverlapping) {
    // A frame must be swapped at the new size before the grab.
    view->resize(340, 300);
    QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
    ASSERT_TRUE(swapped.wait(5000));
    const QImage image = view->grabWindow();
    image.save(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../artifacts") +
               "/plot_demo_narrow.png");

    for (const char* plot : {"timePlot", "spectrumPlot"}) {
        for (const char* name : {"hLabel", "vLabel"}) {
            QList<QQuickItem*> all, shown;
            collect(view->rootObject()->findChild<QQuickItem*>(plot), name, all);
            for (QQuickItem* i : all)
                if (i->isVisible())
                    shown << i;
            // Thinning must still leave at least two labels per axis.
            EXPECT_GE(shown.size(), 2) << plot << " " << name;
            for (int a = 0; a < shown.size(); ++a)
                for (int b = a + 1; b < shown.size(); ++b) {
                    // Compare the drawn text, not the (fixed-width) label box.
                    auto inked = [](QQuickItem* i) {
                        const qreal w = i->property("contentWidth").toReal();
                        const qreal h = i->property("contentHeight").toReal();
                        QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
                        return QRectF(r.right() - w, r.y(), w, h);
                    };
                    EXPECT_FALSE(inked(shown[a]).intersects(inked(shown[b])))
                        << plot << " " << name << " " << shown[a]->property("text").toString().toStdString()
                        << " / " << shown[b]->property("text").toString().toStdString();
                }
        }
    }
}
