#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cmath>
#include <memory>
#include <numbers>

#include "quickviewutil.h"
#include "viewqml.h"
#include "views/common/viewsettings.h"
#include "views/loudness/loudnesswidget.h"

namespace vv = veltrane::views;

namespace {

class LoudnessViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        view = std::make_unique<QQuickView>(&engine, nullptr);
        ASSERT_EQ(veltrane::test::show_view(*view, widget.view_model(), widget.qml_file_name()), "");
    }

    // A stereo 1 kHz sine at `peak_dbfs` in both channels: as many LUFS.
    void feed(double seconds, double peak_dbfs) {
        const double a = std::pow(10.0, peak_dbfs / 20.0);
        for (long long b = 0; b < static_cast<long long>(seconds * 48000) / 512; ++b) {
            veltrane::Array2D block(2, 512);
            for (int k = 0; k < 512; ++k) {
                const double v =
                    a * std::sin(2 * std::numbers::pi * std::fmod(1000.0 * double(m_n + k) / 48000, 1.0));
                block(0, k) = block(1, k) = v;
            }
            widget.handle_new_data(block);
            m_n += 512;
        }
        widget.canvasUpdate();
    }

    QQuickItem* item(const char* name) { return veltrane::test::find_item(view->rootObject(), name); }
    QRect sceneRect(const char* name) {
        QQuickItem* i = item(name);
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())).toRect() : QRect();
    }

    static bool near(QRgb pixel, const QColor& colour) {
        return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
                   std::abs(qBlue(pixel) - colour.blue()) <
               30;
    }

    vv::LoudnessWidget widget{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

private:
    long long m_n = 0;
};

// The theme's colours of the three states, from the view file's own Theme.
QColor theme(QQmlEngine& engine, const char* name) {
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick 2.15\nimport \"file:" + QByteArray::fromStdString(veltrane::test::source_dir()) +
            "/src/qml\"\nQtObject { property color c: Theme." + name + " }",
        QUrl());
    std::unique_ptr<QObject> o(c.create());
    return o ? o->property("c").value<QColor>() : QColor();
}

}  // namespace

// The reference sine: the bar fills to -23 LUFS (two thirds of -41 ... -14)
// in the colour of "within", the target mark at the same height; a louder
// programme turns the bar to "above", and a true peak over the limit shows
// the warning.
TEST_F(LoudnessViewTest, BarMeterColoursTheMomentaryLoudness) {
    feed(4.0, -23.0);
    QTest::mouseMove(view.get(), QPoint(1, 1));
    QImage image = veltrane::test::next_frame(*view);
    image.save(veltrane::test::artifact_path("loudness_view.png"));

    const QRect track = sceneRect("barTrack");
    ASSERT_GT(track.height(), 200);
    const int x = track.center().x();
    const auto row = [&](double fraction) { return track.bottom() - int(fraction * track.height()); };
    const QColor within = theme(engine, "targetWithin");
    const QColor above = theme(engine, "targetAbove");
    ASSERT_TRUE(within.isValid() && above.isValid());
    EXPECT_TRUE(near(image.pixel(x, row(0.3)), within))
        << QColor(image.pixel(x, row(0.3))).name().toStdString();
    EXPECT_TRUE(near(image.pixel(x, row(0.6)), within));
    EXPECT_TRUE(near(image.pixel(x, row(0.75)), theme(engine, "plotBackground")));
    const QRect mark = sceneRect("barTarget");
    EXPECT_NEAR(mark.center().y(), track.top() + track.height() / 3.0, 2.0);
    EXPECT_FALSE(item("truePeakOver")->isVisible());

    auto* value = veltrane::test::find_item(item("integratedReadout"), "readoutValue");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->property("color").value<QColor>(), within);

    // Louder by 6 LU, with peaks over -1 dBTP: above, and the warning.
    feed(1.0, 0.0);
    feed(3.0, -17.0);
    image = veltrane::test::next_frame(*view);
    image.save(veltrane::test::artifact_path("loudness_view_above.png"));
    EXPECT_TRUE(near(image.pixel(x, row(0.8)), above))
        << QColor(image.pixel(x, row(0.8))).name().toStdString();
    EXPECT_TRUE(item("truePeakOver")->isVisible());
}

// The read-outs, the details and the plot stay apart and inside the view
// at any size; the note of a restart shows over the history.
TEST_F(LoudnessViewTest, LayoutKeepsItsPartsApart) {
    feed(1.0, -23.0);
    widget.reset();
    const QSize sizes[] = {{960, 540}, {480, 360}, {1600, 300}, {400, 700}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        view->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->rootObject()->size() == QSizeF(size); }, 5000));
        // Rows and columns place their items as a frame is drawn.
        veltrane::test::next_frame(*view);
        const QRect all(QPoint(0, 0), size);
        const QRect plot = sceneRect("plot");
        const QRect meter = sceneRect("meter");
        for (const char* name : {"momentaryReadout", "short_termReadout", "integratedReadout"}) {
            const QRect r = sceneRect(name);
            EXPECT_TRUE(all.contains(r)) << name << " " << r;
            EXPECT_FALSE(r.intersects(plot)) << name;
            EXPECT_FALSE(r.intersects(meter)) << name;
        }
        EXPECT_TRUE(all.contains(plot)) << plot;
        EXPECT_TRUE(all.contains(meter)) << meter;
        EXPECT_FALSE(plot.intersects(meter));
        EXPECT_GT(plot.height(), size.height() / 5);
    }
    auto* note = item("note");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    view->resize(960, 540);
    veltrane::test::next_frame(*view).save(veltrane::test::artifact_path("loudness_view_reset.png"));
}
