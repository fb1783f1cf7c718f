#include <gtest/gtest.h>

#include <QQmlComponent>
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
#include "views/slm/soundlevelmeterwidget.h"

namespace vv = veltrane::views;

namespace {

class SoundLevelMeterViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        view = std::make_unique<QQuickView>(&engine, nullptr);
        ASSERT_EQ(veltrane::test::show_view(*view, widget.view_model(), widget.qml_file_name()), "");
    }

    // A 1 kHz sine at `peak_dbfs` in `channels` channels.
    void feed(double seconds, double peak_dbfs, int channels = 2) {
        const double a = std::pow(10.0, peak_dbfs / 20.0);
        for (long long b = 0; b < static_cast<long long>(seconds * 48000) / 512; ++b) {
            veltrane::Array2D block(static_cast<std::size_t>(channels), 512);
            for (int k = 0; k < 512; ++k) {
                const double v =
                    a * std::sin(2 * std::numbers::pi * std::fmod(1000.0 * double(m_n + k) / 48000, 1.0));
                for (int c = 0; c < channels; ++c)
                    block(static_cast<std::size_t>(c), static_cast<std::size_t>(k)) = v;
            }
            widget.handle_new_data(block);
            m_n += 512;
        }
        widget.canvasUpdate();
    }

    QQuickItem* item(const QString& name) { return veltrane::test::find_item(view->rootObject(), name); }
    QRect sceneRect(const QString& name) {
        QQuickItem* i = item(name);
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())).toRect() : QRect();
    }

    static bool near(QRgb pixel, const QColor& colour) {
        return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
                   std::abs(qBlue(pixel) - colour.blue()) <
               40;
    }

    // A colour of the view files' own Theme.
    QColor theme(const char* name) {
        QQmlComponent c(&engine);
        c.setData(
            "import QtQuick 2.15\nimport \"file:" + QByteArray::fromStdString(veltrane::test::source_dir()) +
                "/src/qml\"\nQtObject { property color c: Theme." + name + " }",
            QUrl());
        std::unique_ptr<QObject> o(c.create());
        return o ? o->property("c").value<QColor>() : QColor();
    }

    vv::SoundLevelMeterWidget widget{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

private:
    long long m_n = 0;
};

}  // namespace

// Two channels at -20 dB FS peak: two main read-outs of -23.0 dB FS, the
// table beside them, the strip's lines at 23 % from the top of the plot
// (channel 2's LAeq, drawn last, over the others); an overload shows the red
// warning.
TEST_F(SoundLevelMeterViewTest, ReadoutsTableStripAndOverload) {
    widget.settings().set("stripMinutes", 1);
    feed(20.0, -20.0);
    QTest::mouseMove(view.get(), QPoint(1, 1));
    QImage image = veltrane::test::next_frame(*view);
    image.save(veltrane::test::artifact_path("soundlevelmeter_view.png"));

    for (const char* name : {"mainReadout1", "mainReadout2"}) {
        QQuickItem* value = veltrane::test::find_item(item(name), "readoutValue");
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(value->property("text").toString(), "-23.0");
        EXPECT_EQ(veltrane::test::find_item(item(name), "readoutUnit")->property("text").toString(), "dB FS");
    }
    ASSERT_TRUE(item("row_LAeq,1min"));
    EXPECT_FALSE(item("overload")->isVisible());

    // The strip: the plot's area spans -100 ... 0 dB FS; the lines lie near
    // -23 dB over the last third of the minute.
    const QRect plot = sceneRect("plot");
    ASSERT_GT(plot.height(), 100);
    const QColor first = theme("curveColors[3]");
    ASSERT_TRUE(first.isValid());
    int found = -1;
    const int x = plot.right() - 40;
    for (int y = plot.top(); y <= plot.bottom() && found < 0; ++y)
        if (near(image.pixel(x, y), first))
            found = y;
    ASSERT_GE(found, 0) << "no strip line at x " << x;
    // Between the top and a third of the plot, where -23 dB of -100 ... 0 is.
    EXPECT_GT(found, plot.top() + plot.height() / 10);
    EXPECT_LT(found, plot.top() + plot.height() / 3);

    feed(0.5, 0.0);
    feed(0.5, -20.0);
    image = veltrane::test::next_frame(*view);
    image.save(veltrane::test::artifact_path("soundlevelmeter_view_overload.png"));
    ASSERT_TRUE(item("overload")->isVisible());
    const QRect badge = sceneRect("overload");
    EXPECT_TRUE(near(image.pixel(badge.left() + 2, badge.center().y()), theme("warning")));
}

// The read-outs, the table and the plot stay apart and inside the view at
// any size, with one channel or two.
TEST_F(SoundLevelMeterViewTest, LayoutKeepsItsPartsApart) {
    for (const int channels : {1, 2}) {
        feed(1.0, -30.0, channels);
        const QSize sizes[] = {{960, 540}, {480, 360}, {1600, 300}};
        for (const QSize size : sizes) {
            SCOPED_TRACE(testing::Message() << channels << " ch, " << size.width() << "x" << size.height());
            view->resize(size);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->rootObject()->size() == QSizeF(size); }, 5000));
            veltrane::test::next_frame(*view);
            const QRect all(QPoint(0, 0), size);
            const QRect plot = sceneRect("plot");
            const QRect table = sceneRect("table");
            EXPECT_TRUE(all.contains(plot)) << plot;
            EXPECT_TRUE(all.contains(table)) << table;
            EXPECT_FALSE(plot.intersects(table));
            for (int c = 1; c <= channels; ++c) {
                const QString name = QString("mainReadout%1").arg(c);
                const QRect r = sceneRect(name);
                EXPECT_TRUE(all.contains(r)) << r;
                EXPECT_FALSE(r.intersects(plot));
                EXPECT_FALSE(r.intersects(table));
            }
            EXPECT_GT(plot.height(), size.height() / 5);
        }
    }
}
