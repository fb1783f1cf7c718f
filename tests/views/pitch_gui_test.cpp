#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "plotting/plotcurve.h"
#include "quickviewutil.h"
#include "viewqml.h"
#include "views/pitch/pitchtrackerwidget.h"

namespace vv = veltrane::views;

namespace {

constexpr double kPitch = 440.0;

// 440 Hz with its first eight harmonics at 1/h.
double tone(long long n) {
    const double phase = 2 * std::numbers::pi * std::fmod(440.0 * double(n) / veltrane::SAMPLING_RATE, 1.0);
    double v = 0;
    for (int h = 1; h <= 8; ++h)
        v += 0.3 / h * std::sin(h * phase);
    return v;
}

class PitchViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        widget.set_buffer(&buffer);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &widget,
                         &vv::PitchTrackerWidget::handle_new_data);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        ASSERT_EQ(veltrane::test::show_view(*view, widget.view_model(), widget.qml_file_name()), "");
    }

    // Seconds of the tone, in capture blocks.
    void feed(double seconds) {
        const long long blocks = static_cast<long long>(seconds * veltrane::SAMPLING_RATE) / 512;
        for (long long b = 0; b < blocks; ++b) {
            veltrane::Array2D block(1, 512);
            for (int k = 0; k < 512; ++k)
                block(0, k) = tone(m_n + k);
            buffer.handle_new_data(block, 0.0, false);
            m_n += 512;
        }
    }

    QRect sceneRect(const char* name) {
        auto* item = view->rootObject()->findChild<QQuickItem*>(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect() : QRect();
    }
    QString text(const char* name) {
        auto* item = view->rootObject()->findChild<QQuickItem*>(name);
        return item ? item->property("text").toString() : QStringLiteral("missing");
    }

    veltrane::audio::AudioBuffer buffer;
    vv::PitchTrackerWidget widget{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

private:
    long long m_n = 0;
};

}  // namespace

// Ten seconds of a 440 Hz tone in a 30 s span: the curve runs along the
// bottom edge before the tone and at the pitch's row since; the read-out
// shows the pitch, its unit, its note and the deviation in cents.
TEST_F(PitchViewTest, CurveAndReadoutShowTheTone) {
    feed(10.0);
    QTest::mouseMove(view.get(), QPoint(1, 1));
    const QRect r = sceneRect("plotArea");
    ASSERT_GT(r.width(), 400);
    const QImage image = veltrane::test::next_frame(*view);
    image.save(veltrane::test::artifact_path("pitch_view.png"));
    EXPECT_EQ(text("readoutValue"), "440");
    EXPECT_EQ(text("readoutUnit"), "Hz");
    EXPECT_EQ(text("readoutSecondary"), "A4 +0");
    EXPECT_EQ(text("readoutSecondaryUnit"), "ct");
    // No banner over the plot: it is for passing notes, not the pitch's.
    auto* banner = view->rootObject()->findChild<QQuickItem*>("note");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());

    // Delegates of a Repeater are only in the visual tree.
    QColor colour;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (auto* curve = qobject_cast<veltrane::plotting::PlotCurve*>(item))
            colour = curve->color();
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(view->rootObject());
    ASSERT_TRUE(colour.isValid());
    const auto isCurve = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green()) +
                   std::abs(qBlue(p) - colour.blue()) <
               90;
    };
    const double pitchRow =
        r.y() +
        (1.0 - (std::log2(kPitch) - std::log2(80.0)) / (std::log2(1000.0) - std::log2(80.0))) * r.height();
    // Away from the step, which falls two thirds of the way across.
    for (double fx : {0.05, 0.3, 0.6, 0.72, 0.85, 0.97}) {
        SCOPED_TRACE(fx);
        const int x = r.x() + int(fx * r.width());
        int first = -1, last = -1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (isCurve(x, y)) {
                if (first < 0)
                    first = y;
                last = y;
            }
        ASSERT_GE(first, 0) << "no curve";
        const double expected = fx < 2.0 / 3.0 ? r.bottom() : pitchRow;
        EXPECT_NEAR(first, expected, 2.5);
        EXPECT_NEAR(last, expected, 2.5);
    }
}

// Beside the plot in a wide dock, above it in a tall or narrow one; never
// over the plot and never outside the view, at any size.
TEST_F(PitchViewTest, ReadoutKeepsClearOfThePlot) {
    const QSize sizes[] = {{960, 540}, {420, 280}, {400, 640}, {260, 180}, {1600, 300}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        view->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->rootObject()->size() == QSizeF(size); }, 5000));
        const QRect readout = sceneRect("pitchReadout");
        const QRect plot = sceneRect("plot");
        const QRect all(QPoint(0, 0), size);
        EXPECT_TRUE(all.contains(readout)) << readout;
        EXPECT_TRUE(all.contains(plot)) << plot;
        EXPECT_FALSE(readout.intersects(plot)) << readout << " " << plot;
        EXPECT_GT(plot.height(), size.height() / 2);
    }
    view->resize(400, 640);
    veltrane::test::next_frame(*view).save(veltrane::test::artifact_path("pitch_view_tall.png"));
}
