// The whole program in this process, with a 500 Hz sine at -12 dB FS (peak)
// looping back from the sound server: the long-time levels must rise to its
// RMS level and draw nothing where nothing was measured yet.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <cmath>

#include "app/veltranemainwindow.h"
#include "audio/audiobuffer.h"
#include "curvepixels.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "plotting/curve.h"
#include "plotting/plotcurve.h"
#include "plotting/scopedata.h"
#include "testutil.h"
#include "views/longlevels/longlevelwidget.h"

using veltrane::app::Veltrane;
using veltrane::test::artifact_path;

namespace {

const double kAmplitude = std::pow(10.0, -12.0 / 20);

class LiveLongLevels : public veltrane::test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(m_tone.ok());
    }

private:
    veltrane::test::LoopbackTone m_tone{{"sine", "500", "vol", QString::number(kAmplitude, 'f', 6)}, 60};
};

QQuickItem* find_curve(QQuickItem* root) {
    if (qobject_cast<veltrane::plotting::PlotCurve*>(root))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_curve(child))
            return found;
    return nullptr;
}

}  // namespace

TEST_F(LiveLongLevels, ASineRaisesTheCurveToItsLevel) {
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
        settings.setValue("Docks/Dock 1/type", 7);
        settings.setValue("Docks/Dock 1/RespTime", 1);
        settings.setValue("Docks/Dock 1/TimeMax", 30);
        settings.setValue("Docks/Dock 1/Min", -40);
        settings.setValue("Docks/Dock 1/Max", 0);
    }
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->dockmanager->docks.size(), 1);
    auto* widget =
        qobject_cast<veltrane::views::LongLevelWidget*>(window->dockmanager->docks[0]->audiowidget.data());
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(widget->response_time(), 1);
    ASSERT_EQ(widget->length_seconds(), 30);

    // The sine's RMS, A / sqrt 2.
    const double expected = 10 * std::log10(kAmplitude * kAmplitude / 2);
    const auto newest = [&] {
        const std::vector<double> v = widget->latest_levels(1);
        return v.empty() ? -2000.0 : v[0];
    };
    const bool reached = QTest::qWaitFor([&] { return std::abs(newest() - expected) < 0.3; }, 20000);
    ASSERT_TRUE(reached) << "newest level " << newest() << " dB, expected " << expected;
    // And it stays there for another response time (187.5 values).
    const auto from = widget->level_count();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->level_count() > from + 200; }, 10000));
    for (double level : widget->latest_levels(150))
        EXPECT_NEAR(level, expected, 0.3);

    // The curve's newest point reads the same through the vertical axis.
    const auto& y = widget->curve()->y_array();
    ASSERT_FALSE(y.empty());
    const auto* t = widget->scope_data()->vertical_axis()->coordinate_transform();
    EXPECT_NEAR(t->toPlot(1.0 - y.back()), expected, 0.3);

    // On screen: a flat line at the level in the measured right-hand part,
    // nothing to the left of where measuring began.
    QQuickView* view = window->quickView();
    QTest::mouseMove(view, QPoint(2, 2));
    auto* dockView = window->dockmanager->docks[0]->audio_widget_qml.data();
    ASSERT_NE(dockView, nullptr);
    auto* plotArea = dockView->findChild<QQuickItem*>("plotArea");
    ASSERT_NE(plotArea, nullptr);

    auto* curveItem = find_curve(dockView);
    ASSERT_NE(curveItem, nullptr);
    const QColor color = curveItem->property("color").value<QColor>();
    const QRectF area = plotArea->mapRectToScene(QRectF(0, 0, plotArea->width(), plotArea->height()));
    const qreal scale = view->devicePixelRatio();
    const QRect r(QPointF(area.topLeft() * scale).toPoint(), QSizeF(area.size() * scale).toSize());
    // Grabbing renders the scene as it stands now.
    const QImage image = view->grabWindow();
    image.save(artifact_path("live_longlevels.png"));
    ASSERT_GT(r.width(), 200);

    const auto rows = [&](int px) { return veltrane::test::curve_rows(image, r, px, color); };
    const double measured = double(widget->level_count()) / widget->length_samples();
    ASSERT_LT(measured, 0.9) << "the test ran longer than the plot's duration";
    const double startX = 1.0 - measured;
    for (int px = r.x() + 2; px < r.x() + int((startX - 0.02) * r.width()); px += 2)
        ASSERT_EQ(rows(px).first, -1) << "curve drawn before measuring began, column " << px;
    const double row = r.y() + (1.0 - (expected + 40) / 40) * r.height();
    // The newest 150 values lie within 0.3 dB of the level (checked above).
    for (int px = r.x() + int((1.0 - 140.0 / widget->length_samples()) * r.width()); px < r.right() - 2;
         ++px) {
        const auto [first, last] = rows(px);
        ASSERT_GE(first, 0) << "no curve in column " << px;
        EXPECT_NEAR((first + last) / 2.0, row, 0.3 / 40 * r.height() + 2) << "column " << px;
    }

    window->close();
}
