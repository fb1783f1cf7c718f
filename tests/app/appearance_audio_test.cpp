// The whole main window in the light palette, its pictures drawn light for
// printing, and its layout on a screen scaled by 2 (the last runs in its own
// process with QT_SCALE_FACTOR=2, see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <functional>
#include <memory>

#include "app/pacedquickview.h"
#include "app/veltranemainwindow.h"
#include "core/appearance.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "docks/export.h"
#include "quickviewutil.h"
#include "testutil.h"

using veltrane::Appearance;
using veltrane::app::Veltrane;
using veltrane::test::artifact_path;

namespace {

// Spectrum, 2D Spectrogram and Octave Spectrum over pink noise.
class WholeWindow : public veltrane::test::SettingsFixture {
protected:
    // The dock layout is written before Veltrane is constructed, so the new window starts with
    // these three docks.
    void SetUp() override {
        SettingsFixture::SetUp();
        // Every test needs the pink-noise loopback running; without it the plots would get no
        // data.
        ASSERT_TRUE(tone.ok());
        {
            // Scoped so this QSettings object is destroyed, and its values written, before the
            // window reads them.
            QSettings settings("Veltrane", "Veltrane");
            settings.setValue("Docks/dockNames", QStringList{"Dock 1", "Dock 2", "Dock 3"});
            settings.setValue("Docks/Dock 1/type", 2);
            settings.setValue("Docks/Dock 2/type", 3);
            settings.setValue("Docks/Dock 3/type", 4);
        }
        window = std::make_unique<Veltrane>();
        // Within the test display's 1600 x 1000 pixels at either scale.
        const bool scaled = qGuiApp->devicePixelRatio() > 1.5;
        // At scale 2, 790 × 490 becomes 1580 × 980 device pixels, which fits the 1600 × 1000
        // display.
        window->resize(scaled ? QSize(790, 490) : QSize(1100, 700));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The three configured docks must exist before any test indexes docks[0] to docks[2].
        ASSERT_EQ(window->dockmanager->docks.size(), 3);
        // Data through every view.
        QTest::qWait(3000);
    }
    void TearDown() override {
        // window is null if SetUp stopped at a failed assertion before creating it.
        if (window)
            window->close();
        window.reset();
        // Appearance is a process-wide singleton, so its choices are put back for the tests that
        // follow.
        Appearance::instance().setChoice(Appearance::Choice::System);
        Appearance::instance().setLightImages(false);
        SettingsFixture::TearDown();
    }

    QQuickItem* plot_area(int dock) {
        return veltrane::test::find_item(window->dockmanager->docks[dock]->audio_widget_container,
                                         "plotArea");
    }
    // A colour near the plot's top left corner: its background.
    static QColor plot_corner(const QImage& image, const QRect& plot) {
        // The image is in device pixels, so the rectangle must come from device_rect or a
        // rectangle derived from it.
        return image.pixelColor(plot.left() + 3, plot.top() + 2);
    }
    QRect device_rect(QQuickItem* item) {
        // Scene coordinates are logical, so they are scaled by the device pixel ratio to index the
        // rendered image. At ratio 2, an item at (100, 50) lands at (200, 100).
        const qreal ratio = window->quickView()->effectiveDevicePixelRatio();
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRect(qRound(r.x() * ratio), qRound(r.y() * ratio), qRound(r.width() * ratio),
                     qRound(r.height() * ratio));
    }

    veltrane::test::LoopbackTone tone{{"pinknoise", "vol", "0.3"}, 60};
    std::unique_ptr<Veltrane> window;
};

// Every visible text item below `root`, with its rectangle in the scene.
void texts(QQuickItem* root, QList<QPair<QString, QRectF>>& out) {
    // An invisible or fully transparent item hides its whole subtree, children included.
    if (!root->isVisible() || root->opacity() == 0)
        return;
    const QString text = root->property("text").toString();
    // Only QQuickText items with non-empty text are collected; other items only pass the walk on
    // to their children.
    if (root->inherits("QQuickText") && !text.isEmpty())
        out.append({text, root->mapRectToScene(QRectF(0, 0, root->width(), root->height()))});
    for (QQuickItem* child : root->childItems())
        texts(child, out);
}

}  // namespace

TEST_F(WholeWindow, TheLightPaletteDrawsEveryPlotLight) {
    Appearance::instance().setChoice(Appearance::Choice::Light);
    const QImage image = veltrane::test::next_frame(*window->quickView());
    image.save(artifact_path("window-light.png"));
    // Docks 0 and 2 are checked for a light background. Lightness runs from 0 to 255, so above 200
    // counts as light and below 40 as dark.
    for (int dock : {0, 2}) {
        QQuickItem* plot = plot_area(dock);
        ASSERT_NE(plot, nullptr);
        EXPECT_GT(plot_corner(image, device_rect(plot)).lightness(), 200) << "dock " << dock;
    }
    Appearance::instance().setChoice(Appearance::Choice::Dark);
    const QImage dark = veltrane::test::next_frame(*window->quickView());
    // Switching back to Dark must darken the same plot again.
    EXPECT_LT(plot_corner(dark, device_rect(plot_area(0))).lightness(), 40);
}

TEST_F(WholeWindow, PicturesForPrintingAreLightWhileTheScreenStaysDark) {
    Appearance::instance().setChoice(Appearance::Choice::Dark);
    Appearance::instance().setLightImages(true);
    QQuickItem* container = window->dockmanager->docks[0]->audio_widget_container;
    // The grab covers only the container, so the plot rectangle below is shifted to the
    // container's origin.
    const QImage picture = veltrane::docks::grab_item(container);
    ASSERT_FALSE(picture.isNull());
    picture.save(artifact_path("spectrum-print.png"));
    const QRect plot = device_rect(plot_area(0)).translated(-device_rect(container).topLeft());
    EXPECT_GT(plot_corner(picture, plot).lightness(), 200);
    // Light images change only grabbed pictures, not the palette in use.
    EXPECT_FALSE(Appearance::instance().light());
    const QImage screen = veltrane::test::next_frame(*window->quickView());
    EXPECT_LT(plot_corner(screen, device_rect(plot_area(0))).lightness(), 40);

    Appearance::instance().setLightImages(false);
    // With light images off, a new grab of the same area is dark again.
    EXPECT_LT(plot_corner(veltrane::docks::grab_item(container), plot).lightness(), 40);
}

// At twice the size every label still lies inside its dock, labels of one
// axis never overlap, and the picture has twice the pixels.
TEST_F(WholeWindow, ScaledByTwoEveryLabelFitsAndNoneOverlaps) {
    // The two tests below need a ratio near 2 and are skipped in the unscaled run.
    if (window->quickView()->effectiveDevicePixelRatio() < 1.9)
        GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2";
    for (auto choice : {Appearance::Choice::Dark, Appearance::Choice::Light}) {
        Appearance::instance().setChoice(choice);
        const QImage image = veltrane::test::next_frame(*window->quickView());
        // The rendered image must have twice the logical width.
        EXPECT_EQ(image.width(), 2 * window->quickView()->width());
        image.save(artifact_path("window-2x-" + Appearance::key(choice) + ".png"));
    }
    for (veltrane::docks::Dock* dock : window->dockmanager->docks) {
        QQuickItem* container = dock->audio_widget_container;
        const QRectF box = container->mapRectToScene(QRectF(0, 0, container->width(), container->height()));
        QList<QPair<QString, QRectF>> labels;
        texts(container, labels);
        // A dock must show more than five labels, so the checks below cannot pass on an empty
        // dock.
        ASSERT_GT(labels.size(), 5) << dock->objectName().toStdString();
        for (const auto& [text, rect] : labels) {
            // Rotated titles report their unrotated box: their centre counts.
            EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(rect.center()))
                << text.toStdString() << " outside " << dock->objectName().toStdString();
        }
        // Each name marks one axis's labels. Their implicit size is used because it is the size
        // their text needs.
        for (const char* name : {"vLabel", "hLabel", "colorLabel"}) {
            QList<QRectF> shown;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (item->objectName() == name && item->isVisible() &&
                    !item->property("text").toString().isEmpty())
                    shown << item->mapRectToScene(
                        QRectF(0, 0, item->implicitWidth(), item->implicitHeight()));
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(container);
            // Every pair of shown labels of one axis is compared once.
            for (int i = 0; i < shown.size(); ++i)
                for (int j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(shown[i].intersects(shown[j]))
                        << name << " " << i << " and " << j << " overlap in "
                        << dock->objectName().toStdString();
        }
    }
}

// The level meters' scale labels thin out rather than overlap.
TEST_F(WholeWindow, ScaledByTwoTheMeterLabelsThinOut) {
    if (window->quickView()->effectiveDevicePixelRatio() < 1.9)
        GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2";
    // A narrow window leaves the meters little room, so their scale labels must thin out.
    window->resize(520, 480);
    veltrane::test::next_frame(*window->quickView());
    // Two frames are rendered, and the second one is saved.
    veltrane::test::next_frame(*window->quickView()).save(artifact_path("window-2x-narrow.png"));
    QList<QRectF> shown;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // A hidden item drops its whole subtree, so labels the meters hid are not counted.
        if (!item->isVisible())
            return;
        if (item->objectName() == "scale_label")
            shown << item->mapRectToScene(QRectF(0, 0, item->implicitWidth(), item->implicitHeight()));
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(window->quickView()->rootObject());
    // At least three labels must remain, so the overlap check compares something.
    ASSERT_GT(shown.size(), 2);
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i].intersects(shown[j])) << i << " and " << j << " overlap";
}
