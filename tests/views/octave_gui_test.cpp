/*
 * Renders the octave spectrum widget's QML view in a QQuickView, feeds it white noise, and checks
 * the drawn image and the visible QML items found by object name. Each test shows the widget's
 * view model in a fresh view and changes settings directly on the widget. `feed_noise` pushes
 * blocks into `handle_new_data`. `frame` waits for a swapped frame and grabs it. `items` walks the
 * whole item tree for visible items with a given name, which `text` and the tests use to find
 * labels, legend entries, notes and the read-out.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "core/constants.h"
#include "plotting/filledcurve.h"
#include "viewqml.h"
#include "views/common/viewsettings.h"
#include "views/octave/histplot.h"
#include "views/octave/octavespectrumwidget.h"

namespace vv = veltrane::views;

namespace {

class OctaveView : public ::testing::Test {
protected:
    // Registered once for the suite, before any test's view loads its QML.
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        view = std::make_unique<QQuickView>(&engine, nullptr);
        // An empty string means the view came up; any other text is printed by the failed
        // assertion.
        ASSERT_EQ(veltrane::test::show_view(*view, widget.view_model(), widget.qml_file_name()), "");
    }

    // White noise, uniform in [-0.5, 0.5): 3 dB more per octave.
    void feed_noise(double seconds) {
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        // The count truncates: 1.5 s gives 72000 / 512 = 140.625, so 140 blocks.
        for (int b = 0; b < int(seconds * 48000 / 512); ++b) {
            veltrane::Array2D block(1, veltrane::FRAMES_PER_BUFFER);
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                block(0, k) = u(m_rng);
            widget.handle_new_data(block);
        }
    }

    QImage frame() {
        // The spy exists before the wait, so only a swap after this call counts; the wait's result
        // is not checked, and after 2 s the current contents are grabbed anyway.
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        swapped.wait(2000);
        return view->grabWindow();
    }
    QRect plotRect() {
        // Without a `plotArea` item the rect is empty, which fails the width checks in the tests.
        auto* area = view->rootObject()->findChild<QQuickItem*>("plotArea");
        return area ? area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).toRect() : QRect();
    }
    static void collect(QQuickItem* item, QList<QQuickItem*>& out) {
        out << item;
        for (QQuickItem* child : item->childItems())
            collect(child, out);
    }
    QList<QQuickItem*> items(const QString& name) {
        QList<QQuickItem*> all, named;
        collect(view->rootObject(), all);
        for (QQuickItem* i : all)
            if (i->objectName() == name && i->isVisible())
                named << i;
        return named;
    }
    QString text(const QString& name) {
        const auto found = items(name);
        // The placeholder keeps a wait on `contains` false and shows up in the failure message.
        return found.isEmpty() ? QString("missing") : found[0]->property("text").toString();
    }

    vv::OctaveSpectrum_Widget widget{nullptr};
    QQmlEngine engine;
    // Declared after the engine, so the view is destroyed before the engine it was built on.
    std::unique_ptr<QQuickView> view;

private:
    std::mt19937_64 m_rng{3};
};

// Bars are told from background by colour alone: strong green, little red or blue.
bool green(QRgb p) {
    return qRed(p) < 40 && qBlue(p) < 40 && qGreen(p) > 60;
}

// Bars rise with white noise; each third-octave label stands above its bar,
// inside the plot, clear of its neighbours; the read-out names the band.
TEST_F(OctaveView, BarsCarryTheirBandLabels) {
    widget.settings().set("Min", -70);
    widget.settings().set("Max", -10);
    widget.settings().set("response_time", 1);
    feed_noise(1.5);
    const QRect r = plotRect();
    ASSERT_GT(r.width(), 700);

    // The pointer over the 1 kHz bar.
    const double x1k = std::log10(1000.0 / 44.0) / std::log10(500.0);
    QTest::mouseMove(view.get(), QPoint(r.x() + int(x1k * r.width()), r.y() + 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("readoutHorizontal").contains("band 1.00k"); }, 5000))
        << text("readoutHorizontal").toStdString();
    const QImage image = frame();
    image.save(veltrane::test::artifact_path("octave_third_octaves.png"));

    // Every bar from 63 Hz up is drawn up to its height.
    const auto& left = widget.plot()->signal_curve()->x_left_array();
    const auto& right = widget.plot()->signal_curve()->x_right_array();
    const auto& top = widget.plot()->signal_curve()->y_array();
    // The first two bars and the last are not sampled.
    for (std::size_t i = 2; i + 1 < left.size(); ++i) {
        const int px = r.x() + int((left[i] + right[i]) / 2 * r.width());
        const int py = r.y() + int(std::clamp(top[i], 0.0, 1.0) * r.height());
        SCOPED_TRACE(i);
        // Just below a bar's top (kept 2 px inside the plot) must be bar colour, just above must
        // not; the clamp keeps very high or very low bars inside the plot.
        EXPECT_TRUE(green(image.pixel(px + 2, std::min(py + 4, r.bottom() - 2))));
        EXPECT_FALSE(green(image.pixel(px + 2, std::max(py - 4, r.top() + 2))));
    }

    const QList<QQuickItem*> labels = items("barLabel");
    ASSERT_EQ(labels.size(), 27);
    QRectF previous;
    for (QQuickItem* label : labels) {
        const QRectF box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        SCOPED_TRACE(label->property("text").toString().toStdString());
        EXPECT_GE(box.top(), r.top());
        EXPECT_LE(box.bottom(), r.bottom() + 1);
        // Labels reaching past the right edge are not checked for overlap but still become the
        // next one's neighbour.
        if (box.right() <= r.right()) {
            EXPECT_GE(box.left(), previous.right());
        }
        previous = box;
    }
}

TEST_F(OctaveView, ManyBandsShowNoLabels) {
    widget.settings().set("bandsPerOctave", 4);
    widget.settings().set("response_time", 0);
    feed_noise(1.0);
    // Index 4 gives 24 bands per octave, 216 bars; index 0 below gives 9 octave bars, each with
    // one label.
    ASSERT_TRUE(QTest::qWaitFor([&] { return items("barLabel").isEmpty(); }, 5000));
    frame().save(veltrane::test::artifact_path("octave_24_per_octave.png"));

    // Back to whole octaves: their labels lie across the wide bars.
    widget.settings().set("bandsPerOctave", 0);
    feed_noise(0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return items("barLabel").size() == 9; }, 5000));
    for (QQuickItem* label : items("barLabel"))
        EXPECT_EQ(label->rotation(), 0.0);
    frame().save(veltrane::test::artifact_path("octave_octaves.png"));
}

TEST_F(OctaveView, AReferenceHasItsLegendAndANewBandCountHidesItWithANote) {
    feed_noise(2.0);
    // Two seconds of noise come first so that the first action takes a reference of real levels;
    // after the change to 6 bands it stays in the legend, marked hidden, with a note.
    widget.actions()[0]->trigger();
    feed_noise(0.5);
    frame().save(veltrane::test::artifact_path("octave-reference.png"));
    ASSERT_EQ(items("legendEntry").size(), 1);
    EXPECT_EQ(items("legendEntry")[0]->childItems().last()->property("text").toString(), "Reference");

    widget.settings().set("bandsPerOctave", 2);
    feed_noise(0.1);
    frame().save(veltrane::test::artifact_path("octave-reference-hidden.png"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return items("legendEntry").size() == 1 &&
                   items("legendEntry")[0]->childItems().last()->property("text").toString() ==
                       "Reference (taken at 3 bands per octave, hidden)";
        },
        5000));
    ASSERT_EQ(items("note").size(), 1);
    EXPECT_EQ(items("note")[0]->childItems()[0]->property("text").toString(),
              "Reference hidden: taken at 3 bands per octave");
}

}  // namespace
