/*
 * Loads LevelMeters.qml into a real window with a LevelViewModel whose level objects are set
 * beforehand, then checks what is drawn: pixel colours sampled at fractions of a meter's inside,
 * read-out texts, and scale-label rectangles found by objectName. The fixture gathers the engine's
 * warnings from set-up on and fails any test that produced one. The expected bar ends put -40, -20
 * and -6 dB at 0.15, 0.5 and 0.85 of a meter, and the held marker at dB_to_IEC of its level.
 * Frames are grabbed after a swap, and the two-channel test saves images under artifacts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "viewqml.h"
#include "views/levels/iec.h"
#include "views/levels/levelviewmodel.h"

namespace vv = veltrane::views;

namespace {

constexpr int kWidth = 900;
constexpr double kInf = std::numeric_limits<double>::infinity();

class LevelMetersView : public ::testing::Test {
protected:
    // Runs once per suite, since QML type registrations are process-wide.
    static void SetUpTestSuite() {
        veltrane::test::register_view_types();
        // The program's registration of the two level types.
        qmlRegisterType<vv::LevelData>("Veltrane", 1, 0, "LevelData");
        qmlRegisterType<vv::LevelViewModel>("Veltrane", 1, 0, "LevelViewModel");
    }

    void SetUp() override {
        // Connected before the view loads, so warnings raised while loading count too.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& e : list)
                warnings << e.toString();
        });
        // Channel 1: RMS -20 dB, peak -6 dB, held peak at -2 dB; read-outs
        // of -20.04 dB RMS and digital silence.
        model.level_data()->set_level_rms(-20.0);
        // level_data drives the bars, level_data_ballistic the held marker and level_data_slow the
        // read-outs: -20.04 reads -20.0, and -inf reads as minus infinity.
        model.level_data()->set_level_max(-6.0);
        model.level_data_ballistic()->set_peak_iec(vv::dB_to_IEC(-2.0));
        model.level_data_slow()->set_level_rms(-20.04);
        model.level_data_slow()->set_level_max(-kInf);

        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setColor(Qt::black);
        // Set before setSource, so the root has its model and font when it is first built.
        view->setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&model)},
                                    {"fixedFont", veltrane::test::fixed_font_family()}});
        view->setSource(veltrane::test::view_url("LevelMeters.qml"));
        ASSERT_EQ(view->status(), QQuickView::Ready) << [&] {
            QString all;
            for (const auto& e : view->errors())
                all += e.toString() + "\n";
            return all.toStdString();
        }();
        fitHeight();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void TearDown() override { EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString(); }

    // The strip sizes itself: the window follows its implicit height.
    void fitHeight() { view->resize(kWidth, int(std::ceil(view->rootObject()->implicitHeight()))); }

    // Waits up to two seconds for a swap so that the grab shows the current model; after a timeout
    // it still grabs.
    QImage frame() {
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        swapped.wait(2000);
        return view->grabWindow();
    }

    // Depth-first over visual children in their child order; the scale checks take this as
    // left-to-right label order.
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
        if (item->objectName() == name)
            out << item;
        for (QQuickItem* child : item->childItems())
            collect(child, name, out);
    }
    // Null unless exactly one item has the name, so a duplicated name fails like a missing one.
    QQuickItem* item(const QString& name) {
        QList<QQuickItem*> found;
        collect(view->rootObject(), name, found);
        return found.size() == 1 ? found.first() : nullptr;
    }
    // A missing item gives a text naming it, so comparisons fail with a readable message.
    std::string text(const QString& name) {
        QQuickItem* i = item(name);
        return (i ? i->property("text").toString() : QString("<missing %1>").arg(name)).toStdString();
    }
    // The drawable inside of a meter's track (its 1 px border excluded), in scene pixels.
    QRectF meterInside(int channel) {
        QQuickItem* track = item(QString("meter_%1").arg(channel));
        if (!track)
            return {};
        return track->mapRectToScene(QRectF(1, 1, track->width() - 2, track->height() - 2));
    }

    // Manhattan distance over RGB with alpha ignored: 0 for equal colours, 765 at most.
    static int distance(QRgb a, QColor b) {
        return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
    }

    // This order makes destruction run view, model, engine, so the view is gone before the objects
    // it uses.
    QStringList warnings;
    QQmlEngine engine;
    vv::LevelViewModel model;
    std::unique_ptr<QQuickView> view;
};

}  // namespace

TEST_F(LevelMetersView, BarsMarkerAndReadoutsFollowTheModel) {
    const QImage image = frame();
    ASSERT_FALSE(image.isNull());
    // Item geometry is in scene units; times the device pixel ratio it gives pixels of the grabbed
    // image.
    const qreal dpr = image.devicePixelRatio();

    EXPECT_FALSE(item("meter_row_2")->isVisible());
    const QRectF m = meterInside(1);
    ASSERT_GT(m.width(), kWidth * 0.5);
    QQuickItem* root = view->rootObject();
    const QColor green = root->property("meterGreen").value<QColor>();
    const QColor amber = root->property("meterAmber").value<QColor>();
    const QColor track = root->property("meterTrack").value<QColor>();

    auto px = [&](double fx, double fy) {
        return image.pixel(int((m.x() + fx * m.width()) * dpr), int((m.y() + fy * m.height()) * dpr));
    };
    // Data rows: where on the meter, at which height, and what must be there.
    const struct {
        double fx, fy;
        QColor expected;
        int tolerance;
        const char* what;
    } rows[] = {
        {0.1, 0.1, green, 20, "RMS bar, full height"},
        {0.49, 0.5, green, 20, "RMS bar just before -20 dB"},
        {0.55, 0.1, track, 20, "past the RMS bar, above the peak bar"},
        {0.9, 0.5, track, 20, "past the peak bar"},
    };
    // The RMS bar fills the height up to 0.5. The peak bar reaches 0.85 but not the top tenth, so
    // 0.55 high up and 0.9 at mid-height show only the track.
    for (const auto& row : rows)
        EXPECT_LT(distance(px(row.fx, row.fy), row.expected), row.tolerance) << row.what;

    // The peak bar (to -6 dB = 0.85) is thinner and lighter than the RMS bar:
    // present at the centre line, green then amber, dimmer than the solid colour.
    for (const auto& [fx, colour] : {std::pair{0.6, green}, std::pair{0.8, amber}}) {
        const QRgb p = px(fx, 0.5);
        EXPECT_GT(distance(p, track), 60) << fx;
        EXPECT_GT(distance(p, colour), 40) << fx;
        EXPECT_LT(qGray(p), qGray(colour.rgb())) << fx;
    }
    // The RMS bar ends at 0.5 of the meter length, within a pixel.
    const int edge = int(std::round(0.5 * m.width()));
    // Samples 1.5 px either side of the 0.5 mark, high enough that the thinner peak bar is not
    // there.
    EXPECT_LT(distance(px((edge - 1.5) / m.width(), 0.15), green), 20);
    EXPECT_LT(distance(px((edge + 1.5) / m.width(), 0.15), track), 20);

    // The held peak at -2 dB: a bright red marker.
    const QRgb marker = px(vv::dB_to_IEC(-2.0), 0.2);
    EXPECT_GT(qRed(marker), 200);
    EXPECT_LT(qGreen(marker), 140);

    EXPECT_EQ(text("rms_readout_1"), "-20.0");
    EXPECT_EQ(text("peak_readout_1"), "-\u221e");

    // Scale marks under the meter, placed with the bars' mapping.
    QList<QQuickItem*> labels;
    collect(root, "scale_label", labels);
    QStringList shown;
    for (QQuickItem* l : labels)
        shown << l->property("text").toString();
    EXPECT_EQ(shown, QStringList({"-60", "-50", "-40", "-30", "-20", "-10", "-6", "-3", "0"}));
    // By the order above, labels[4] is -20 and labels[8] is 0. -20 centres within 2 px of the 0.5
    // mark, and 0 overhangs the meter's right edge by 1.5 px at most.
    const QRectF minus20 = labels[4]->mapRectToScene(QRectF(0, 0, labels[4]->width(), labels[4]->height()));
    EXPECT_NEAR(minus20.center().x(), m.x() + 0.5 * m.width(), 2.0);
    const QRectF zero = labels[8]->mapRectToScene(QRectF(0, 0, labels[8]->width(), labels[8]->height()));
    EXPECT_LE(zero.right(), m.right() + 1.5);
}

TEST_F(LevelMetersView, ScaleLabelsNeverOverlapAndZeroIsAlwaysShown) {
    // From the narrowest main window to a wide one.
    for (int width : {360, 500, 700, 900, 1600}) {
        view->resize(width, view->height());
        // The root follows the window through SizeRootObjectToView; waiting for its width keeps
        // labels from being read in the old layout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->rootObject()->width() == width; }, 5000)) << width;
        QList<QQuickItem*> labels;
        collect(view->rootObject(), "scale_label", labels);
        // The unit's title comes first, then the labels left to right.
        QList<QRectF> shown;
        QStringList texts;
        // The title is found by its text and must be unique; contentWidth gives the width of the
        // text itself, not its box.
        for (QQuickItem* t : view->rootObject()->findChildren<QQuickItem*>()) {
            if (t->property("text").toString() == "dB FS") {
                shown << t->mapRectToScene(QRectF(0, 0, t->property("contentWidth").toReal(), t->height()));
                texts << "dB FS";
            }
        }
        ASSERT_EQ(texts.size(), 1);
        for (QQuickItem* l : labels) {
            if (!l->isVisible())
                continue;
            shown << l->mapRectToScene(QRectF(0, 0, l->width(), l->height()));
            texts << l->property("text").toString();
        }
        ASSERT_GT(texts.size(), 1) << width;
        EXPECT_EQ(texts.last(), "0") << width;
        for (int i = 1; i < shown.size(); ++i)
            EXPECT_LT(shown[i - 1].right(), shown[i].left())
                << width << ": " << texts.join(' ').toStdString();
        // From 900 px, all nine labels fit beside the title.
        if (width >= 900) {
            EXPECT_EQ(texts.size(), 10) << width << ": " << texts.join(' ').toStdString();
        }
    }
}

TEST_F(LevelMetersView, SecondChannelRowFollowsTwoChannels) {
    const qreal oneHeight = view->rootObject()->implicitHeight();
    QQuickItem* rms1 = item("rms_readout_1");
    ASSERT_TRUE(rms1);
    const QRectF before = rms1->mapRectToScene(QRectF(0, 0, rms1->width(), rms1->height()));

    model.level_data_2()->set_level_rms(-40.0);
    model.level_data_2()->set_level_max(-30.0);
    model.level_data_ballistic_2()->set_peak_iec(vv::dB_to_IEC(-30.0));
    model.level_data_slow_2()->set_level_rms(-300.04);
    model.level_data_slow_2()->set_level_max(3.24);
    // Wide values: -300.04 reads -300.0, 3.24 reads +3.2 with its sign, and -6463.24 on channel 1
    // reads -6463.2.
    model.level_data_slow()->set_level_rms(-6463.24);
    model.set_two_channels(true);
    EXPECT_GE(view->rootObject()->implicitHeight() - oneHeight, 22);
    EXPECT_LE(view->rootObject()->implicitHeight() - oneHeight, 28);
    fitHeight();
    const QImage image = frame();
    // Next to the test executable; the images are kept for inspection, never compared.
    const QString artifacts = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../artifacts");
    QDir().mkpath(artifacts);
    image.save(artifacts + "/levels.png");

    EXPECT_TRUE(item("meter_row_2")->isVisible());
    EXPECT_EQ(text("rms_readout_2"), "-300.0");
    EXPECT_EQ(text("peak_readout_2"), "+3.2");
    EXPECT_EQ(text("rms_readout_1"), "-6463.2");
    // A wider number moves nothing.
    EXPECT_EQ(rms1->mapRectToScene(QRectF(0, 0, rms1->width(), rms1->height())), before);
    EXPECT_GE(rms1->width(), rms1->property("contentWidth").toReal());

    // Channel 2's RMS bar ends at -40 dB = 0.15 of its meter.
    const QRectF m = meterInside(2);
    ASSERT_GT(m.width(), 0);
    const qreal dpr = image.devicePixelRatio();
    const QColor green = view->rootObject()->property("meterGreen").value<QColor>();
    const QColor track = view->rootObject()->property("meterTrack").value<QColor>();
    // Samples at 0.15 of the meter's height, inside the bar at 0.12 and past its 0.15 end at 0.2.
    const int y = int((m.y() + 0.15 * m.height()) * dpr);
    EXPECT_LT(distance(image.pixel(int((m.x() + 0.12 * m.width()) * dpr), y), green), 20);
    EXPECT_LT(distance(image.pixel(int((m.x() + 0.2 * m.width()) * dpr), y), track), 20);

    model.set_two_channels(false);
    EXPECT_FALSE(item("meter_row_2")->isVisible());
    // Dropping the second channel must restore the exact one-channel height.
    EXPECT_DOUBLE_EQ(view->rootObject()->implicitHeight(), oneHeight);
    fitHeight();
    frame().save(artifacts + "/levels_one_channel.png");
}
