// The main window's layout at its smallest and crowded with docks: every
// toolbar button and every dock's close button stays reachable, and a
// view's text never covers its dock's control bar.
#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app/veltranemainwindow.h"
#include "docks/dockmanager.h"
#include "testutil.h"

using veltrane::app::Veltrane;

using veltrane::test::artifact_path;

namespace {

class MainWindowLayout : public veltrane::test::SettingsFixture {};

QRectF scene_rect(const QQuickItem* item) {
    // The item's own bounds in scene coordinates, so that rectangles of items with different
    // parents can be compared.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Lays the window out at `size` and checks every control that must stay
// reachable there.
void check_reachable(Veltrane& window, const QSize& size, const QString& screenshot) {
    // A size below the window's minimum, such as 1x1, ends up at that minimum, so the smallest
    // case is checked without knowing its numbers.
    window.resize(size);
    QQuickView* view = window.quickView();
    // A resize reaches the quick view and then its root item one after the other, so each is
    // waited for before any geometry is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->size() == window.centralWidget()->size(); }, 5000));
    QQuickItem* root = view->rootObject();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root->width() == view->width() && root->height() == view->height(); }, 5000));
    // Grabbing polishes the layouts and renders a frame.
    view->grabWindow().save(artifact_path(screenshot));
    const QRectF viewRect(0, 0, view->width(), view->height());

    auto* toolbar = root->findChild<QQuickItem*>("main_toolbar");
    ASSERT_NE(toolbar, nullptr);
    QList<QRectF> buttons;
    // Each button must be visible, at least 24 px wide, inside both the view and the toolbar, and
    // clear of every button checked before it.
    for (const char* name : {"recording_button", "new_dock_button", "settings_button", "about_button"}) {
        SCOPED_TRACE(name);
        auto* button = toolbar->findChild<QQuickItem*>(name);
        ASSERT_NE(button, nullptr);
        const QRectF r = scene_rect(button);
        EXPECT_TRUE(button->isVisible());
        EXPECT_GE(r.width(), 24) << r;  // at least its icon
        EXPECT_TRUE(viewRect.contains(r)) << r;
        EXPECT_TRUE(scene_rect(toolbar).contains(r)) << r;
        for (const QRectF& other : buttons)
            EXPECT_FALSE(other.intersects(r)) << r << other;
        buttons << r;
    }

    // The layout's child items are taken as the docks, and their count must equal the manager's,
    // so every dock in the layout is checked.
    const QList<QQuickItem*> docks = window.main_tile_layout->childItems();
    ASSERT_EQ(docks.size(), window.dockmanager->docks.size());
    for (int i = 0; i < docks.size(); ++i) {
        SCOPED_TRACE("dock " + std::to_string(i));
        QQuickItem* dock = docks[i];
        const QRectF dockRect = scene_rect(dock);
        EXPECT_TRUE(viewRect.contains(dockRect)) << dockRect;
        auto* close = dock->findChild<QQuickItem*>("close_button");
        ASSERT_NE(close, nullptr);
        const QRectF closeRect = scene_rect(close);
        EXPECT_GE(closeRect.width(), 20) << closeRect;
        EXPECT_TRUE(dockRect.contains(closeRect)) << closeRect << dockRect;
        EXPECT_TRUE(viewRect.contains(closeRect)) << closeRect;

        auto* bar = dock->findChild<QQuickItem*>("control_bar_container");
        ASSERT_NE(bar, nullptr);
        const double barBottom = scene_rect(bar).bottom();
        // The placeholder items are optional; where one exists, its top must be at or below the
        // bottom of the control bar, so the text never covers the bar.
        for (const char* name : {"placeholder_title", "placeholder_text"}) {
            if (auto* text = dock->findChild<QQuickItem*>(name)) {
                EXPECT_GE(scene_rect(text).top(), barBottom) << name << " " << scene_rect(text);
            }
        }
    }
}

}  // namespace

TEST_F(MainWindowLayout, TheSmallestWindowAndThirtyDocksKeepEveryButtonReachable) {
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_GE(window->dockmanager->docks.size(), 3);

    // The window cannot be made smaller than its minimum.
    check_reachable(*window, QSize(1, 1), "main_window_smallest.png");

    // new_dock adds one dock per call, so this loop fills the window up to exactly 30.
    while (window->dockmanager->docks.size() < 30)
        window->dockmanager->new_dock();
    // 869x573 is the size the main window comes up at with no saved geometry, now with 30 docks in
    // the same space.
    check_reachable(*window, QSize(869, 573), "main_window_30_docks.png");
}
