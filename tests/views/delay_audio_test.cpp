// The whole program in this process with a Delay Estimator dock, capturing
// two channels of the loopback sound server.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <random>
#include <vector>

#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "livedockfixture.h"
#include "testutil.h"
#include "views/common/viewsettings.h"
#include "views/delay/delayestimatorwidget.h"

using veltrane::views::Delay_Estimator_Widget;

namespace {

class LiveDelay : public veltrane::test::LiveDockFixture<Delay_Estimator_Widget, 6> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_signal.ok());
        LiveDockFixture::SetUp();
    }

    QString text(const char* property) { return widget->view_model()->property(property).toString(); }
    std::int64_t captured() { return window->audiobuffer->ringbuffer.offset(); }

private:
    // Noise on the left; the right channel is the left 2.5 ms later.
    veltrane::test::LoopbackTone m_signal{
        {"whitenoise", "remix", "1", "1", "delay", "0", "0.0025", "vol", "0.5"}, 90};
};

}  // namespace

TEST_F(LiveDelay, ReadsTheDelayOfTheRightChannel) {
    const bool settled = QTest::qWaitFor(
        [&] { return text("delay") == "2.50 ms\n= 0.86 m" && widget->worker().snapshot().windows >= 3; },
        20000);
    EXPECT_TRUE(settled) << text("delay").toStdString();
    EXPECT_EQ(text("polarity"), "In-phase");
    EXPECT_EQ(text("channel_info"), "");
    EXPECT_GE(text("correlation").chopped(1).toInt(), 50) << text("correlation").toStdString();
    window->quickView()->grabWindow().save(veltrane::test::artifact_path("live_delay.png"));
}

TEST_F(LiveDelay, LongRangeEstimateLeavesTheCaptureRunning) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->worker().snapshot().windows >= 1; }, 20000));
    const std::size_t default_bytes = widget->worker().snapshot().allocated_bytes;
    const std::uint64_t overflows = veltrane::audio::AudioBackend::instance().xruns;
    widget->settings().set("delay_range", 600.0);

    // 600 s of recorded audio beside the live blocks, in portions the
    // worker takes in while the display ticks go on, until the 14.4
    // million-sample window is complete.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    veltrane::Array2D block(2, veltrane::FRAMES_PER_BUFFER);
    const std::uint64_t before = widget->worker().snapshot().windows;
    for (int portion = 0; !widget->worker().snapshot().estimating; ++portion) {
        ASSERT_EQ(widget->worker().snapshot().windows, before);
        ASSERT_LT(portion, 100) << "no estimate after " << portion << " portions";
        for (int b = 0; b < 1000; ++b) {
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                block(0, k) = block(1, k) = u(rng);
            widget->handle_new_data(block);
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto s = widget->worker().snapshot();
                return !s.busy || s.estimating;
            },
            60000));
    }

    // While the estimate runs, every display tick is served: captured
    // blocks keep arriving and the view says that it is computing.
    const std::int64_t start = captured();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (captured() >= start + 40 * veltrane::FRAMES_PER_BUFFER &&
                    text("status") == "computing…") ||
                   !widget->worker().snapshot().estimating;
        },
        60000));
    EXPECT_TRUE(widget->worker().snapshot().estimating)
        << "the estimate ended before 40 blocks were captured";
    EXPECT_EQ(text("status"), "computing…");

    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->worker().snapshot().windows > before; }, 120000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("status").isEmpty(); }, 5000));
    EXPECT_EQ(veltrane::audio::AudioBackend::instance().xruns, overflows);
    EXPECT_GE(widget->worker().snapshot().allocated_bytes, 36u * 14400000);

    // Back to the default range, the buffers of the long one are released.
    widget->settings().set("delay_range", 1.0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return widget->worker().snapshot().allocated_bytes <= default_bytes; }, 20000));
}
