/*
 * Drives the transfer-function view through its QML scene. The fixture connects an AudioBuffer to
 * a TransferFunctionWidget and shows the widget's view model in a QQuickView. Its feed helper
 * pushes synthetic noise into the buffer block by block, so the widget receives the data through
 * the connected signal. The tests then find the delay, move the pointer to get a readout, and grab
 * a rendered frame to check that each curve's pixels sit on the row its value implies. A
 * one-channel feed must show the hint instead. SetUp has to connect and show the view before any
 * feed runs.
 */
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "curvepixels.h"
#include "quickviewutil.h"
#include "testutil.h"
#include "viewqml.h"
#include "views/common/viewsettings.h"
#include "views/transfer/transferfunctionplotwidget.h"
#include "views/transfer/transferfunctionwidget.h"

namespace vv = veltrane::views;
using veltrane::test::find_item;

namespace {

class TransferView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        // The connection has to exist before any data arrives. Otherwise the widget never sees the
        // blocks the buffer receives.
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &widget,
                         &vv::TransferFunctionWidget::handle_new_data);
        widget.set_buffer(&buffer);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        // show_view returns an error text, and an empty string means the QML loaded.
        ASSERT_EQ(veltrane::test::show_view(*view, widget.view_model(), widget.qml_file_name(), {960, 640}),
                  "");
    }

    // White noise on the reference (channel 1), and on channel 2 the same
    // noise through a +6 dB peak at 1 kHz (Q 1), 2 ms late.
    void feed(double seconds, int channels) {
        // These are the peaking-filter coefficients. A = 10^(6/40) ≈ 1.413 gives the +6 dB peak,
        // and alpha = sin(w0)/2 is sin(w0)/(2Q) with Q = 1.
        const double A = std::pow(10.0, 6.0 / 40.0);
        const double w0 = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
        const double alpha = std::sin(w0) / 2.0;
        const double a0 = 1.0 + alpha / A;
        const double b0 = (1.0 + alpha * A) / a0, b1 = -2.0 * std::cos(w0) / a0, b2 = (1.0 - alpha * A) / a0;
        // For a peaking filter the first feedback coefficient equals b1, and every coefficient is
        // divided by a0.
        const double a1 = b1, a2 = (1.0 - alpha / A) / a0;
        std::mt19937 rng(9);
        std::normal_distribution<double> g(0.0, 0.1);
        // Each slot is read before it is overwritten, so channel 2 lags the filter output by 96
        // samples, which is 2 ms at 48 kHz.
        std::vector<double> line(96, 0.0);  // the delay
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        std::size_t at = 0;
        veltrane::Array2D block(channels, veltrane::FRAMES_PER_BUFFER);
        // Only whole 512-frame blocks are sent. For example, 3 s gives int(281.25) = 281 blocks.
        for (int b = 0; b < int(seconds * 48000 / 512); ++b) {
            for (int k = 0; k < 512; ++k) {
                const double x = g(rng);
                const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1, x1 = x, y2 = y1, y1 = y;
                block(0, k) = x;
                // With one channel the block has a single row. The filter and delay line still
                // run, but nothing reads them.
                if (channels > 1)
                    block(1, k) = line[at];
                line[at] = y;
                at = (at + 1) % line.size();
            }
            buffer.handle_new_data(block, 0.0, false);
        }
        // A single display tick after all the blocks, so the plots show the accumulated average.
        widget.canvasUpdate();
    }

    QQuickItem* item(const QString& name) { return find_item(view->rootObject(), name); }
    QString text(const QString& name) {
        QQuickItem* i = item(name);
        // Returns "missing" for an absent item, so a failed text check prints a readable value
        // instead of dereferencing null.
        return i ? i->property("text").toString() : QString("missing");
    }
    QRect area(const QString& plot) {
        QQuickItem* a = find_item(item(plot), "plotArea");
        // Maps to scene coordinates so the rectangle lines up with pixels in the grabbed window
        // image.
        const QPointF p = a->mapToScene(QPointF(0, 0));
        return QRect(int(p.x()), int(p.y()), int(a->width()), int(a->height()));
    }
    QImage frame() {
        // Requests a repaint and waits up to 2 s for a frame swap, so the grab shows the current
        // state. A timeout does not fail the test.
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        view->rootObject()->update();
        swapped.wait(2000);
        return view->grabWindow();
    }
    // The x axis spans three decades from 20 Hz. For example, 1 kHz maps to log10(50)/3 ≈ 0.566 of
    // the width.
    static double x_of(double hz) { return std::log10(hz / 20.0) / 3.0; }

    veltrane::audio::AudioBuffer buffer;
    vv::TransferFunctionWidget widget{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

TEST_F(TransferView, DrawsMagnitudePhaseAndCoherenceWithAReadoutUnderThePointer) {
    widget.settings().set("smoothing", 4);  // 1/6 octave
    widget.settings().set("averaging", 2);
    feed(3.0, 2);
    widget.find_delay();
    // The delay search finishes asynchronously, so the test waits for it before reading the
    // result.
    ASSERT_TRUE(widget.wait_for_delay(30.0));
    // 2 ms matches the 96-sample delay line in feed.
    EXPECT_NEAR(widget.compensation_ms(), 2.0, 0.001);
    widget.canvasUpdate();
    // Two channels were fed, so the channel hint stays hidden.
    EXPECT_FALSE(item("channelInfo")->isVisible());
    EXPECT_TRUE(text("status").contains("Delay compensation 2.00")) << text("status").toStdString();

    const QRect magnitude = area("magnitudePlot");
    const QRect phase = area("phasePlot");
    const QRect coherence = area("coherencePlot");
    // The three plots are stacked top to bottom, each shorter than the one above.
    ASSERT_GT(magnitude.height(), phase.height());
    ASSERT_GT(phase.height(), coherence.height());
    ASSERT_LT(magnitude.bottom(), phase.top());
    ASSERT_LT(phase.bottom(), coherence.top());

    // The pointer over 1 kHz: the bin nearest to it (a pixel spans 7 Hz
    // there), +6 dB, in phase.
    QTest::mouseMove(view.get(), QPoint(magnitude.x() + int(std::round(x_of(1000.0) * magnitude.width())),
                                        magnitude.y() + 10));
    // The readout updates after the hover event is handled, so the test polls until it shows a dB
    // value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("readout").contains(" dB"); }, 5000));
    const QString readout = text("readout");
    // The nearest bin may fall just under 1 kHz, in which case it reads as 99x Hz.
    EXPECT_TRUE(readout.startsWith("99") || readout.startsWith("1.0 kHz")) << readout.toStdString();
    EXPECT_TRUE(readout.contains("+6.0 dB") || readout.contains("+5.9 dB")) << readout.toStdString();
    EXPECT_TRUE(readout.contains("coherence 1.00")) << readout.toStdString();

    const QImage image = frame();
    image.save(veltrane::test::artifact_path("transfer_function_view.png"));
    // Each line where its values put it: the magnitude at 0 dB at 100 Hz and
    // +6 dB at 1 kHz on a -30 ... +30 dB axis, the phase at 0, the coherence
    // at the top of its plot.
    const QColor blue("#5cc8f0"), orange("#f0a35c"), green("#9ccf78");
    const auto row_at = [](const QRect& r, double fraction_from_top) {
        return r.y() + int(std::round(fraction_from_top * r.height()));
    };
    struct Probe {
        const char* what;
        QRect plot;
        double hz;
        QColor color;
        double fraction_from_top;
    };
    // Rows on the -30...+30 dB axis: 0 dB sits at (30-0)/60 = 0.5 from the top, and +6 dB at
    // (30-6)/60 = 0.4.
    for (const Probe& p : {Probe{"magnitude 100 Hz", magnitude, 100.0, blue, 0.5},
                           Probe{"magnitude 1 kHz", magnitude, 1000.0, blue, 0.4},
                           Probe{"phase 5 kHz", phase, 5000.0, orange, 0.5},
                           Probe{"coherence 300 Hz", coherence, 300.0, green, 0.0}}) {
        const int px = p.plot.x() + int(std::round(x_of(p.hz) * p.plot.width()));
        // Searches column px within the plot, widened by 3 px above and below, for pixels of the
        // curve's color. A negative first row means none were found.
        const auto [first, last] =
            veltrane::test::curve_rows(image, p.plot.adjusted(0, -3, 0, 3), px, p.color);
        ASSERT_GE(first, 0) << p.what;
        const int expected = row_at(p.plot, p.fraction_from_top);
        // The middle of the drawn stroke must be within 3 px of the expected row.
        EXPECT_LE(std::abs((first + last) / 2 - expected), 3) << p.what << " " << first << " " << last;
    }
}

TEST_F(TransferView, OneChannelShowsTheHint) {
    feed(0.5, 1);
    QQuickItem* hint = item("channelInfo");
    ASSERT_TRUE(hint);
    // The hint's visibility can change after the data arrives, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hint->isVisible(); }, 2000));
    EXPECT_TRUE(text("channelInfo").contains("two channels"));
    frame().save(veltrane::test::artifact_path("transfer_function_one_channel.png"));
}

}  // namespace
