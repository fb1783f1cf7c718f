/*
 * Shows the scope in a real QQuickView and checks the pixels it draws. SetUp connects the
 * AudioBuffer to the Scope_Widget, sets a 5 ms time range and shows the widget's QML view model.
 * Each test then feeds whole blocks of a 48-sample-per-period sine through the buffer, ticks the
 * canvas, grabs a frame and compares the plot area's pixels with rows predicted from the signal.
 * Pixels are matched by RGB distance to the PlotCurve's own colour, so the checks do not rely on
 * any fixed palette.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "plotting/plotcurve.h"
#include "viewqml.h"
#include "views/common/viewsettings.h"
#include "views/scope/scopewidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;

namespace {

constexpr double kSpanMs = 5.0;
constexpr double kAmplitude = 0.5;

// The 1 kHz sine as it must appear: the sample just before the rising edge
// through 2/3 of the peak (n = 5 of 48 per period) sits at t = 0, the centre.
double expectedRow(double fx) {
    // Maps the column fraction fx onto -2.5 … +2.5 ms; for example, fx = 0.5 gives 0 ms.
    const double ms = kSpanMs * fx - kSpanMs / 2;
    // One period lasts one millisecond, so ms counts whole periods. Adding 5/48 puts sample n = 5
    // of a period at t = 0.
    const double v = kAmplitude * std::sin(2 * std::numbers::pi * (ms + 5.0 / 48.0));
    // Turns the value in -1 … 1 into a row fraction with +1 at the top. For example, v = 0.5 gives
    // 1 - 1.5/2 = 0.25.
    return 1.0 - (v + 1.0) / 2.0;
}

class ScopeView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        scope.set_buffer(&buffer);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &scope,
                         &vv::Scope_Widget::handle_new_data);
        scope.settings().set("timeRange", kSpanMs);

        view = std::make_unique<QQuickView>(&engine, nullptr);
        // show_view returns an error text, and an empty string means the view came up.
        ASSERT_EQ(veltrane::test::show_view(*view, scope.view_model(), scope.qml_file_name()), "");
    }

    void feed(int blocks, int channels) {
        for (int b = 0; b < blocks; ++b) {
            veltrane::Array2D block(channels, veltrane::FRAMES_PER_BUFFER);
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k) {
                // m_pushed holds the absolute frame index, so the sine continues without a phase
                // jump from block to block.
                const double n = double(m_pushed + k);
                block(0, k) = kAmplitude * std::sin(2 * std::numbers::pi * n / 48.0);
                if (channels > 1)
                    block(1, k) = 0.25 * std::sin(2 * std::numbers::pi * n / 96.0);
            }
            buffer.handle_new_data(block, 0.0, false);
            m_pushed += veltrane::FRAMES_PER_BUFFER;
        }
        // The traces are built only on this tick; the pushed blocks alone change nothing on
        // screen.
        scope.canvasUpdate();
    }

    QImage frame() {
        // The spy is created before the wait so that a swap caused by the feed is not missed. If
        // none comes within 2 s, the window is grabbed anyway.
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        swapped.wait(2000);
        return view->grabWindow();
    }

    static void collect(QQuickItem* item, QList<QQuickItem*>& out) {
        out << item;
        for (QQuickItem* child : item->childItems())
            collect(child, out);
    }
    QList<vp::PlotCurve*> curves() {
        QList<QQuickItem*> all;
        collect(view->rootObject(), all);
        QList<vp::PlotCurve*> out;
        for (QQuickItem* i : all)
            if (auto* c = qobject_cast<vp::PlotCurve*>(i))
                out << c;
        return out;
    }
    QRect plotRect() {
        auto* area = view->rootObject()->findChild<QQuickItem*>("plotArea");
        // With no plotArea this yields an empty rect, so the callers' size assertions fail instead
        // of reading pixels outside the plot.
        return area ? area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).toRect() : QRect();
    }
    static void save(const QImage& image, const QString& name) {
        const QString dir = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../artifacts");
        QDir().mkpath(dir);
        image.save(dir + "/" + name);
    }
    static int distance(QRgb a, QColor b) {
        // Manhattan RGB distance, from 0 to 765. The tests treat anything under 90 as the curve's
        // colour.
        return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
    }

    veltrane::audio::AudioBuffer buffer;
    vv::Scope_Widget scope{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

private:
    long long m_pushed = 0;
};

}  // namespace

TEST_F(ScopeView, CurveTracesTheTriggeredSine) {
    feed(4, 1);
    // The pointer rests near the top right corner, so the picture shows the
    // crosshair and its read-out; the column checks step around its lines.
    const QRect r = plotRect();
    // At least 800 columns are needed to leave about 198 columns at a step of 4, which the checked
    // > 150 count below relies on.
    ASSERT_GT(r.width(), 800);
    ASSERT_GT(r.height(), 380);
    QTest::mouseMove(view.get(), QPoint(r.x() + int(0.9 * r.width()), r.y() + int(0.1 * r.height())));
    const QImage image = frame();
    ASSERT_FALSE(image.isNull());
    save(image, "scope.png");
    // Pixel coordinates match scene coordinates only at ratio 1, and the plotRect arithmetic
    // depends on that.
    ASSERT_EQ(image.devicePixelRatio(), 1.0);

    const QList<vp::PlotCurve*> drawn = curves();
    ASSERT_EQ(drawn.size(), 1);
    const QColor ch1 = drawn[0]->color();

    // Every fourth column of the plot area (clear of the crosshair): the curve
    // pixels lie within the rows the sine passes through in that column, and
    // there are some. A wrong period, phase or amplitude moves them out.
    const int crosshairX = r.x() + int(0.9 * r.width());
    int checked = 0;
    for (int px = r.x() + 3; px < r.right() - 3; px += 4) {
        if (std::abs(px - crosshairX) < 4)
            continue;
        double lo = 1e9, hi = -1e9;
        // Samples the expected curve over ±1.5 px around the column centre. A line joining steep
        // segments covers every row in between, so this gives the band of rows the column may
        // hold.
        for (double sub = -1.5; sub <= 1.5; sub += 0.25) {
            const double row = r.y() + expectedRow((px + 0.5 + sub - r.x()) / r.width()) * r.height();
            lo = std::min(lo, row);
            hi = std::max(hi, row);
        }
        int first = -1, last = -1;
        // Skips two rows at each edge so that the frame border is not taken for the curve.
        for (int py = r.y() + 2; py < r.bottom() - 1; ++py) {
            if (py == r.y() + int(0.1 * r.height()))
                continue;  // crosshair's horizontal line
            if (distance(image.pixel(px, py), ch1) < 90) {
                if (first < 0)
                    first = py;
                last = py;
            }
        }
        ASSERT_GE(first, 0) << "no curve in column " << px;
        // Allows 3 px on both sides for line width and antialiasing.
        EXPECT_GE(first, lo - 3) << "column " << px;
        EXPECT_LE(last, hi + 3) << "column " << px;
        ++checked;
    }
    EXPECT_GT(checked, 150);

    // Peaks and troughs reach a quarter of the height from the edges
    // (amplitude 0.5 on a -1 ... 1 axis).
    int top = r.bottom(), bottom = r.top();
    for (int px = r.x() + 2; px < r.right() - 2; ++px)
        for (int py = r.y() + 2; py < r.bottom() - 1; ++py)
            if (distance(image.pixel(px, py), ch1) < 90) {
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
    // Amplitude 0.5 reaches v = ±0.5, which expectedRow maps to row fractions 0.25 and 0.75.
    EXPECT_NEAR(top, r.y() + 0.25 * r.height(), 3);
    EXPECT_NEAR(bottom, r.y() + 0.75 * r.height(), 3);
}

TEST_F(ScopeView, SecondChannelAppearsWithItsLegendEntry) {
    feed(4, 2);
    const QImage image = frame();
    save(image, "scope_two_channels.png");

    const QList<vp::PlotCurve*> drawn = curves();
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_NE(drawn[0]->color(), drawn[1]->color());
    QStringList legend;
    QList<QQuickItem*> all;
    collect(view->rootObject(), all);
    for (QQuickItem* i : all)
        if (i->objectName() == "legendEntry" && i->isVisible())
            for (QQuickItem* c : i->childItems())
                if (c->property("text").isValid())
                    legend << c->property("text").toString();
    EXPECT_EQ(legend, QStringList({"Ch1", "Ch2"}));

    // Channel 2, a 500 Hz sine of amplitude 0.25, keeps to its own band.
    const QRect r = plotRect();
    const QColor ch2 = drawn[1]->color();
    int top = r.bottom(), bottom = r.top();
    for (int px = r.x() + 2; px < r.right() - 2; ++px)
        for (int py = r.y() + 2; py < r.bottom() - 1; ++py)
            if (distance(image.pixel(px, py), ch2) < 90) {
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
    // Amplitude 0.25 gives 1 - 1.25/2 = 0.375 at the peak and 0.625 at the trough.
    EXPECT_NEAR(top, r.y() + 0.375 * r.height(), 3);
    EXPECT_NEAR(bottom, r.y() + 0.625 * r.height(), 3);
}

TEST_F(ScopeView, ATileTooLowForAxesShowsTheCurvesAlone) {
    feed(4, 1);
    auto visible = [&](const char* name) {
        auto* item = view->rootObject()->findChild<QQuickItem*>(name);
        return item && item->isVisible();
    };
    EXPECT_TRUE(visible("legend"));
    // At 48 px high the tile is too short for the legend and the read-out, so both must hide.
    view->resize(200, 48);
    // Resizing takes effect asynchronously, so the test waits until the root item reports the new
    // height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rootObject()->height() == 48; }, 5000));
    EXPECT_FALSE(visible("legend"));
    EXPECT_FALSE(visible("readout"));
    // The plot fills its frame but for the border.
    auto* frameItem = view->rootObject()->findChild<QQuickItem*>("plotArea")->parentItem();
    // The 2 px are one border pixel on each side of the plot area.
    EXPECT_EQ(plotRect().height(), int(frameItem->height()) - 2);
    EXPECT_EQ(plotRect().width(), int(frameItem->width()) - 2);
    save(frame(), "scope_compact.png");

    view->resize(960, 540);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rootObject()->height() == 540; }, 5000));
    EXPECT_TRUE(visible("legend"));
    // At full size the axes and legend take room again, so the plot is more than 40 px shorter
    // than the window.
    EXPECT_LT(plotRect().height(), 540 - 40);
}
