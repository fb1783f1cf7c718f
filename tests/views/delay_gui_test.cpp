/*
 * Drives a Delay Estimator widget on its own, shown through its QML view without the main window.
 * Each test feeds seeded noise whose second channel trails the first by a chosen number of frames,
 * waits for the widget's worker, then checks the read-outs. The tests cover the estimate and
 * whether it stays in place, a range refused for memory, and the hint shown for a single channel.
 * Positions are read only after a drawn frame, because layout happens when the view draws.
 */
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <random>
#include <vector>

#include "core/constants.h"
#include "testutil.h"
#include "viewqml.h"
#include "views/delay/delayestimatorwidget.h"

namespace vv = veltrane::views;

namespace {

class DelayView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        view = std::make_unique<QQuickView>(&engine, nullptr);
        // An empty string means the view loaded; any other text is the error the assertion prints.
        ASSERT_EQ(veltrane::test::show_view(*view, widget.view_model(), widget.qml_file_name(), {640, 400}),
                  "");
    }

    // Channel 2 is channel 1 delayed by `lag` frames (|lag| < 2048),
    // optionally inverted.
    void feed(double seconds, int channels, int lag, double sign = 1.0) {
        // A fixed seed gives every feed the same noise, so the read-outs are repeatable.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-0.3, 0.3);
        std::vector<double> noise(static_cast<std::size_t>(seconds * 48000) + 4096);
        for (double& v : noise)
            v = u(rng);
        veltrane::Array2D block(channels, veltrane::FRAMES_PER_BUFFER);
        // Starting at 2048 and stopping 2048 before the end keeps at + k - lag inside the noise
        // for any |lag| < 2048. With lag -792, for example, the last read lands 792 samples past
        // its block and still fits.
        for (std::size_t at = 2048; at + 512 + 2048 <= noise.size(); at += 512) {
            for (int k = 0; k < 512; ++k) {
                block(0, k) = noise[at + k];
                if (channels > 1)
                    block(1, k) = sign * noise[at + k - lag];
            }
            widget.handle_new_data(block);
        }
        // The estimate is made by the worker, so wait for it to go idle; canvasUpdate then brings
        // the result to the view model.
        ASSERT_TRUE(widget.worker().wait_idle(60.0));
        widget.canvasUpdate();
    }

    QQuickItem* item(const char* name) { return view->rootObject()->findChild<QQuickItem*>(name); }
    QString text(const char* name) {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QString("missing");
    }
    QPointF scenePos(const char* name) { return item(name)->mapToScene(QPointF(0, 0)); }
    QImage frame() {
        // Waits for one swapped frame, up to 2 s, so the grab shows a laid-out scene.
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        swapped.wait(2000);
        return view->grabWindow();
    }

    // Members are destroyed in reverse order, so the view goes before the engine and before the
    // widget whose view model it shows.
    vv::Delay_Estimator_Widget widget{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

TEST_F(DelayView, ReadoutsShowTheEstimateAndStayInPlace) {
    // 72 frames at 48 kHz is 1.5 ms, and at 343.2 m/s that is 0.515 m, shown as 0.51.
    feed(2.1, 2, 72);
    EXPECT_EQ(text("readoutValue"), "1.50");
    EXPECT_EQ(text("readoutUnit"), "ms");
    EXPECT_EQ(text("readoutSecondary"), "0.51");
    EXPECT_EQ(text("readoutSecondaryUnit"), "m");
    EXPECT_EQ(text("correlation"), "99%");
    EXPECT_EQ(text("polarity"), "In-phase");
    EXPECT_EQ(text("speed"), "Speed of sound 343.2 m/s at 20 °C");
    EXPECT_FALSE(item("channelInfo")->isVisible());
    // Positioners lay out when a frame is drawn.
    frame().save(veltrane::test::artifact_path("delay_view.png"));
    const QPointF value = scenePos("readoutValue"), polarity = scenePos("polarity");

    // Wider numbers and a longer polarity move nothing.
    feed(6.1, 2, -72 * 11, -1.0);
    EXPECT_EQ(text("readoutValue"), "-16.50");
    EXPECT_EQ(text("polarity"), "Reversed phase");
    frame().save(veltrane::test::artifact_path("delay_view_reversed.png"));
    EXPECT_EQ(scenePos("readoutValue"), value);
    EXPECT_EQ(scenePos("polarity"), polarity);
}

TEST_F(DelayView, ARefusedRangeSaysSoWithinTheView) {
    // A 1000 s range needs more than 10 MB, so the worker refuses it and the view reports this.
    widget.worker().set_memory_limit(10'000'000);
    widget.set_delayrange(1000.0);
    feed(0.1, 2, 0);
    EXPECT_EQ(text("status"), "Not enough memory for a 1000 s range");
    frame().save(veltrane::test::artifact_path("delay_view_refused.png"));
    for (const char* name : {"status", "speed"}) {
        QQuickItem* line = item(name);
        // contentWidth measures the text as laid out rather than the item's width, so overflowing
        // text is caught.
        const QRectF r =
            line->mapRectToScene(QRectF(0, 0, line->property("contentWidth").toReal(), line->height()));
        EXPECT_GE(r.left(), 0) << name;
        EXPECT_LE(r.right(), view->width()) << name;
        EXPECT_LE(r.bottom(), view->height()) << name;
    }
}

TEST_F(DelayView, OneChannelShowsTheHint) {
    feed(0.1, 1, 0);
    EXPECT_EQ(text("readoutValue"), "N/A");
    EXPECT_EQ(text("correlation"), "N/A %");
    EXPECT_EQ(text("polarity"), "N/A");
    QQuickItem* hint = item("channelInfo");
    ASSERT_TRUE(hint->isVisible());
    // Three line breaks make a four-line hint.
    EXPECT_EQ(text("channelInfo").count('\n'), 3);
    // The whole hint lies inside the view.
    const QRectF r = hint->mapRectToScene(QRectF(0, 0, hint->width(), hint->height()));
    EXPECT_GE(r.top(), 0);
    EXPECT_LE(r.bottom(), view->height());
    frame().save(veltrane::test::artifact_path("delay_view_one_channel.png"));
}

}  // namespace
