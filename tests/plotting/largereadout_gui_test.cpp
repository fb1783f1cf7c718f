/*
 * Checks the large read-out component by writing a small QML scene into a temporary directory,
 * loading it into a window and inspecting rendered frames. SetUp must finish before any test body,
 * because it leaves the view exposed and `readout` pointing at the component. show() pushes the
 * value, unit and secondary text and returns the next frame. ink() scans such a frame for the
 * columns where the red value and the grey unit are drawn, so layout can be compared across
 * values.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "plotting/qmltypes.h"
#include "quickviewutil.h"
#include "testutil.h"

namespace {

// The read-out on a plain background, driven through its properties.
class LargeReadoutView : public ::testing::Test {
protected:
    // The Theme follows the Appearance, which comes with the plot types.
    static void SetUpTestSuite() { veltrane::plotting::registerQmlTypes(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The plot directory becomes a file URL string so it can stand as the quoted import path
        // in the generated QML.
        const QString plotDir =
            QUrl::fromLocalFile(QString::fromStdString(veltrane::test::source_dir()) + "/src/qml/plot")
                .toString();
        QFile file(dir.filePath("readout.qml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A black 400×200 root keeps the background apart from both ink classes that ink() looks
        // for, and the objectName lets SetUp find the read-out.
        file.write(QStringLiteral("import QtQuick 2.15\n"
                                  "import \"%1\"\n"
                                  "Rectangle {\n"
                                  "    width: 400; height: 200; color: \"black\"\n"
                                  "    property alias readout: r\n"
                                  "    LargeReadout { id: r; objectName: \"readout\"; x: 10; y: 10 }\n"
                                  "}\n")
                       .arg(plotDir)
                       .toUtf8());
        file.close();

        view = std::make_unique<QQuickView>();
        view->setSource(QUrl::fromLocalFile(file.fileName()));
        ASSERT_EQ(view->status(), QQuickView::Ready) << veltrane::test::view_errors(*view);
        readout = view->rootObject()->findChild<QQuickItem*>("readout");
        ASSERT_NE(readout, nullptr);
        // Every test runs with the system's fixed-pitch family in the read-out's fixedFont
        // property.
        readout->setProperty("fixedFont", QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        view->show();
        // Waiting for exposure makes sure next_frame() in show() has a window that actually
        // renders.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // All three properties are set before the frame is taken, so the returned image reflects the
    // whole new state rather than part of it.
    QImage show(const QString& value, const QString& unit, const QString& secondary) {
        readout->setProperty("value", value);
        readout->setProperty("unit", unit);
        readout->setProperty("secondary", secondary);
        return veltrane::test::next_frame(*view);
    }

    // Last column of the value's ink (drawn red here) and first column of
    // the unit's (the theme's grey) in the rows of the value.
    struct Ink {
        // These are sentinels. -1 means no red pixel was seen, and 1 << 20 (1048576) lies beyond
        // any image width, meaning no grey pixel was seen; the test asserts against both.
        int valueRight = -1;
        int unitLeft = 1 << 20;
    };
    // Only rows covered by the value child are scanned, mapped to scene coordinates and clamped to
    // the image. Each row is scanned across the whole width, so the unit to the right is caught
    // too.
    Ink ink(const QImage& image) {
        QQuickItem* value = readout->findChild<QQuickItem*>("readoutValue");
        const QRect r = value->mapRectToScene(QRectF(0, 0, value->width(), value->height())).toRect();
        Ink out;
        for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The red test runs first, so a pixel never counts as both. For example, (255, 0,
                // 0) is value ink, (128, 128, 128) is unit ink, and the black background matches
                // neither.
                if (c.red() > 120 && c.green() < 60)
                    out.valueRight = std::max(out.valueRight, x);
                else if (c.green() > 70 && std::abs(c.red() - c.green()) < 30)
                    out.unitLeft = std::min(out.unitLeft, x);
            }
        return out;
    }

    QQuickItem* child(const char* name) { return readout->findChild<QQuickItem*>(name); }

    // Holds readout.qml for the fixture's lifetime; QTemporaryDir removes it on destruction.
    QTemporaryDir dir;
    std::unique_ptr<QQuickView> view;
    QQuickItem* readout = nullptr;
};

}  // namespace

// Digits end at the same column and the unit starts at the same column
// whatever the value's length; the read-out itself keeps its size.
TEST_F(LargeReadoutView, NothingMovesAsTheValueChanges) {
    readout->setProperty("valueColor", QColor(Qt::red));
    const QImage dashes = show("--", "Hz", "--");
    // The size after the dash placeholder is the reference that the later values must keep.
    const QSizeF size(readout->width(), readout->height());
    const QImage hz = show("439", "Hz", "A4");
    const QImage khz = show("1.50", "kHz", "F♯6");
    khz.save(veltrane::test::artifact_path("large_readout.png"));
    EXPECT_EQ(QSizeF(readout->width(), readout->height()), size);

    // Each frame must contain both kinds of ink, with the value entirely left of the unit.
    const Ink a = ink(dashes), b = ink(hz), c = ink(khz);
    for (const Ink& i : {a, b, c}) {
        ASSERT_GE(i.valueRight, 0);
        ASSERT_LT(i.unitLeft, 1 << 20);
        EXPECT_LT(i.valueRight, i.unitLeft);
    }
    // Right edges are compared only between the two numeric values, and the unit's left edge
    // across all three, each within 3 pixels.
    EXPECT_NEAR(b.valueRight, c.valueRight, 3);
    EXPECT_NEAR(a.unitLeft, b.unitLeft, 3);
    EXPECT_NEAR(b.unitLeft, c.unitLeft, 3);
}

// The type shrinks to fit the space given, never below the minimum and
// never above the theme's size however much room there is.
TEST_F(LargeReadoutView, TypeFitsTheSpaceGiven) {
    // With no limit set, this first frame gives the full type size that the constrained cases must
    // go below.
    show("439", "Hz", "A4");
    const int full = readout->property("pixelSize").toInt();
    const double fullWidth = readout->width();
    EXPECT_GE(full, 30);

    struct Case {
        double width, height;
    };
    // 1e6 stands for an unlimited side: first only the width is halved, then only the height.
    for (const Case c : {Case{fullWidth / 2, 1e6}, Case{1e6, readout->height() / 2}}) {
        readout->setProperty("availableWidth", c.width);
        readout->setProperty("availableHeight", c.height);
        // These reads come straight after setProperty with no frame between, so they rely on the
        // bindings updating at once.
        EXPECT_LE(readout->width(), c.width);
        EXPECT_LE(readout->height(), c.height);
        EXPECT_LT(readout->property("pixelSize").toInt(), full);
    }
    readout->setProperty("availableWidth", 1.0);
    // A width of 1 cannot be met, so the size stops at the floor of 14.
    EXPECT_EQ(readout->property("pixelSize").toInt(), 14);
    readout->setProperty("availableWidth", 1e6);
    readout->setProperty("availableHeight", 1e6);
    // With both limits lifted again, the size returns to the unconstrained value.
    EXPECT_EQ(readout->property("pixelSize").toInt(), full);
}
