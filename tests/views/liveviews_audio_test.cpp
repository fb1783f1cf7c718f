// The whole program in this process, with a 1 kHz sine of amplitude 0.5
// looping back from the sound server: the Scope dock must trace it and the
// level meters must read its level.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <numbers>

#include "app/mainwindowviewmodel.h"
#include "app/veltranemainwindow.h"
#include "audio/audiobuffer.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "testutil.h"

using veltrane::app::Veltrane;

using veltrane::test::artifact_path;

namespace {

constexpr double kTimeRangeMs = 5.0;

class LiveViews : public veltrane::test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(m_tone.ok());
    }

private:
    veltrane::test::LoopbackTone m_tone{{"sine", "1000", "vol", "0.5"}, 60};
};

// Repeater delegates are only in the visual tree: search it.
QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name))
            return found;
    return nullptr;
}

QString readout(QQuickView* view, const QString& name) {
    auto* item = find_item(view->rootObject(), name);
    return item ? item->property("text").toString() : QString("missing");
}

bool near(const QString& text, double value, double tolerance) {
    bool ok = false;
    const double v = QString(text).replace(QChar(0x2212), '-').toDouble(&ok);
    return ok && std::abs(v - value) <= tolerance;
}

// Checks that the first channel's curve traces a 1 kHz sine of amplitude 0.5
// whose rising crossing of the trigger level (two thirds of the peak) is at
// the centre. Returns a failure text, or empty.
std::string trace_sine(const QImage& image, const QRectF& area) {
    const QColor curve("#5cc8f0");
    const auto isCurve = [&](QRgb p) {
        return std::abs(qRed(p) - curve.red()) + std::abs(qGreen(p) - curve.green()) +
                   std::abs(qBlue(p) - curve.blue()) <
               90;
    };
    int checked = 0, top = image.height(), bottom = 0;
    for (int x = int(area.left()) + 6; x < int(area.right()) - 6;
         ++x) {  // the last sample is short of the edge
        int lo = -1, hi = -1;
        for (int y = int(area.top()); y < int(area.bottom()); ++y) {
            if (isCurve(image.pixel(x, y))) {
                if (lo < 0)
                    lo = y;
                hi = y;
            }
        }
        if (lo < 0)
            return "no curve in column " + std::to_string(x);
        top = std::min(top, lo);
        bottom = std::max(bottom, hi);
        // The sample before the crossing sits at 0, so the true crossing is
        // up to one sample later; allow that and a pixel either way.
        const double t = ((x + 0.5 - area.left()) / area.width() - 0.5) * kTimeRangeMs * 1e-3;
        const double pixel = kTimeRangeMs * 1e-3 / area.width();
        double rowMin = 1e9, rowMax = -1e9;
        for (double d = -1.0 / 48000 - pixel; d <= pixel + 1e-12; d += (1.0 / 48000 + 2 * pixel) / 8) {
            const double v = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * (t + d) + std::asin(2.0 / 3.0));
            const double row = area.top() + (1.0 - (v + 1.0) / 2.0) * area.height();
            rowMin = std::min(rowMin, row);
            rowMax = std::max(rowMax, row);
        }
        if (rowMax < lo - 2 || rowMin > hi + 2)
            return "column " + std::to_string(x) + ": expected rows " + std::to_string(rowMin) + ".." +
                   std::to_string(rowMax) + ", curve at " + std::to_string(lo) + ".." + std::to_string(hi);
        ++checked;
    }
    // Amplitude: the crests at a quarter and three quarters of the height.
    const double crest = (top - area.top()) / area.height();
    const double trough = (bottom - area.top()) / area.height();
    if (std::abs(crest - 0.25) > 0.015 || std::abs(trough - 0.75) > 0.015)
        return "crests at " + std::to_string(crest) + " and " + std::to_string(trough);
    return checked > 100 ? "" : "plot area too small";
}

}  // namespace

TEST_F(LiveViews, ScopeTracesTheSineAndTheMetersReadItsLevel) {
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
        settings.setValue("Docks/Dock 1/type", 1);
        settings.setValue("Docks/Dock 1/timeRange", kTimeRangeMs);
    }
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->dockmanager->docks.size(), 1);
    auto* dockView = window->dockmanager->docks[0]->audio_widget_qml.data();
    ASSERT_NE(dockView, nullptr);
    auto* plot = dockView->findChild<QQuickItem*>("plot");
    ASSERT_NE(plot, nullptr);
    auto* plotArea = plot->property("plotArea").value<QQuickItem*>();
    ASSERT_NE(plotArea, nullptr);

    QQuickView* view = window->quickView();
    // The slow read-outs settle once the 0.3 s smoothing has run its course.
    const bool settled = QTest::qWaitFor(
        [&] {
            return window->audiobuffer->ringbuffer.offset() > 96000 &&
                   near(readout(view, "rms_readout_1"), -9.0, 0.15) &&
                   near(readout(view, "peak_readout_1"), -6.0, 0.15);
        },
        15000);
    EXPECT_TRUE(settled) << "RMS " << readout(view, "rms_readout_1").toStdString() << ", peak "
                         << readout(view, "peak_readout_1").toStdString();

    // The pointer's crosshair would hide the curve where it crosses it.
    QTest::mouseMove(view, QPoint(2, 2));
    auto* crosshair = plot->property("crosshair").value<QObject*>();
    ASSERT_NE(crosshair, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !crosshair->property("active").toBool(); }, 5000));
    const QRectF area = plotArea->mapRectToScene(QRectF(0, 0, plotArea->width(), plotArea->height()));
    const qreal scale = view->devicePixelRatio();
    const QRectF pixels(area.topLeft() * scale, area.size() * scale);
    QImage first = view->grabWindow();
    first.save(artifact_path("live_scope_levels.png"));
    EXPECT_EQ(trace_sine(first, pixels), "");
    // Stable: a frame drawn from later audio shows the same trace.
    const auto drawnFrom = window->audiobuffer->ringbuffer.offset();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->audiobuffer->ringbuffer.offset() > drawnFrom + 12000; }, 10000));
    EXPECT_EQ(trace_sine(view->grabWindow(), pixels), "");

    window->close();
}
