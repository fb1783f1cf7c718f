#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "curvepixels.h"
#include "plotting/plotcurve.h"
#include "viewqml.h"
#include "views/longlevels/longlevelwidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;

namespace {

// The long-time levels in the Scope's view file: 1 s response over 5 s
// (937 values), a steady amplitude of 0.1 (-20 dB FS RMS).
class LongLevelsView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        widget.set_buffer(&buffer);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &widget,
                         &vv::LongLevelWidget::handle_new_data);
        widget.settings().set("RespTime", 1);
        widget.settings().set("TimeMax", 5);
        widget.settings().set("Min", -40);
        widget.settings().set("Max", 0);

        view = std::make_unique<QQuickView>(&engine, nullptr);
        ASSERT_EQ(veltrane::test::show_view(*view, widget.view_model(), widget.qml_file_name()), "");
    }

    // `levels` more level values of a steady amplitude, in 512-frame blocks
    // with a display tick after each, as the program runs.
    void feed(int levels, double amplitude) {
        const int blocks = levels * 256 / veltrane::FRAMES_PER_BUFFER;
        for (int b = 0; b < blocks; ++b) {
            veltrane::Array2D block(1, veltrane::FRAMES_PER_BUFFER);
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                block(0, k) = k % 2 == 0 ? amplitude : -amplitude;
            buffer.handle_new_data(block, 0.0, false);
            widget.canvasUpdate();
        }
    }

    QImage frame() {
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        swapped.wait(2000);
        return view->grabWindow();
    }
    QRect plotRect() {
        auto* area = view->rootObject()->findChild<QQuickItem*>("plotArea");
        return area ? area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).toRect() : QRect();
    }
    QColor curveColor() {
        QList<QQuickItem*> todo{view->rootObject()};
        while (!todo.isEmpty()) {
            QQuickItem* item = todo.takeFirst();
            if (auto* c = qobject_cast<vp::PlotCurve*>(item))
                return c->color();
            todo << item->childItems();
        }
        return {};
    }
    std::pair<int, int> curveRows(const QImage& image, int px) {
        return veltrane::test::curve_rows(image, plotRect(), px, curveColor());
    }

    veltrane::audio::AudioBuffer buffer;
    vv::LongLevelWidget widget{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

TEST_F(LongLevelsView, TheCurveStartsWhereMeasuringStartedAndSitsAtTheLevel) {
    const QRect r = plotRect();
    ASSERT_GT(r.width(), 800);
    ASSERT_GT(r.height(), 380);
    // Nothing measured: nothing drawn, above all not a line along the top.
    QImage image = frame();
    for (int px = r.x() + 2; px < r.right() - 1; px += 3)
        ASSERT_EQ(curveRows(image, px).first, -1) << "column " << px;

    feed(400, 0.1);
    image = frame();
    image.save(veltrane::test::artifact_path("longlevels.png"));
    ASSERT_EQ(curveColor(), QColor("#5cc8f0"));

    // The 400 values fill the right 400 / 937.5 of the plot; once the level
    // filter has taken in its 41 values the curve sits at -20 dB.
    const double start = 1.0 - 400 / 937.5;
    const double row = r.y() + (1.0 - (-20.0 + 40) / 40) * r.height();
    for (int px = r.x() + 2; px < r.x() + int((start - 0.01) * r.width()); px += 3)
        ASSERT_EQ(curveRows(image, px).first, -1) << "column " << px;
    int checked = 0;
    for (int px = r.x() + int((start + 0.06) * r.width()); px < r.x() + int(0.99 * r.width()); px += 3) {
        const auto [first, last] = curveRows(image, px);
        ASSERT_GE(first, 0) << "column " << px;
        EXPECT_NEAR((first + last) / 2.0, row, 2.0) << "column " << px;
        ++checked;
    }
    EXPECT_GT(checked, 100);

    struct Case {
        const char* name;
        int min, max;
        double fraction_down;  // of the level's row from the top
    } const cases[] = {
        // Min above Max: -50 to -10 dB, not upside down (that would put
        // the level three quarters down).
        {"swapped", -10, -50, 0.25},
        // Min equal to Max: the 1 dB around the level.
        {"flat", -20, -20, 0.5},
    };
    const int px = r.x() + int(0.9 * r.width());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widget.settings().set("Max", c.max);
        widget.settings().set("Min", c.min);
        image = frame();
        image.save(veltrane::test::artifact_path(QStringLiteral("longlevels_%1.png").arg(c.name)));
        const auto [first, last] = curveRows(image, px);
        ASSERT_GE(first, 0);
        EXPECT_NEAR((first + last) / 2.0, r.y() + c.fraction_down * r.height(), 2.0);
    }
}

}  // namespace
