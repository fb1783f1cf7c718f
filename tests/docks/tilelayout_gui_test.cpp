/*
 * Shows a TileLayout holding three coloured rectangles in a real QQuickView and checks the
 * geometry of its children after showing, after adding and deleting children, after a move and
 * after a window resize. SetUp writes the QML to a temporary directory, loads it into a 1000 by
 * 600 view, finds the layout by object name and waits until the window is exposed. at_next_frame
 * asks for a frame and records an item's rectangle when that frame's beforeSynchronizing fires,
 * which comes after the layout's polish step. The expected rectangles all follow from that window
 * size.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "docks/qmltypes.h"
#include "docks/tilelayout.h"

namespace veltrane::docks {
namespace {

// A real window: the polish step runs before each frame.
class TileLayoutWindow : public ::testing::Test {
protected:
    void SetUp() override {
        registerQmlTypes();
        QFile qml(m_dir.path() + "/Main.qml");
        ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
        // Written and closed before setSource, so the engine reads the complete text from disk.
        qml.write(
            "import QtQuick 2.15\nimport Veltrane 1.0\n"
            "Item { TileLayout { objectName: \"main_tile_layout\"; anchors.fill: parent\n"
            "  Rectangle { color: \"red\" } Rectangle { color: \"green\" } Rectangle { color: \"blue\" } } "
            "}");
        qml.close();
        // The root Item follows the window, and anchors.fill passes that size on to the layout;
        // FollowsTheWindowSize depends on both.
        m_view.setResizeMode(QQuickView::SizeRootObjectToView);
        m_view.setColor(Qt::black);
        m_view.resize(1000, 600);
        m_view.setSource(QUrl::fromLocalFile(qml.fileName()));
        ASSERT_EQ(m_view.status(), QQuickView::Ready);
        m_layout = m_view.rootObject()->findChild<TileLayout*>("main_tile_layout");
        ASSERT_NE(m_layout, nullptr);
        m_view.show();
        // Frames are being produced only once the window is exposed, so at_next_frame has a frame
        // to wait for.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    }
    QRectF rect(QQuickItem* c) const { return QRectF(c->x(), c->y(), c->width(), c->height()); }

    // Geometry of `item` as the scene graph sees it at the next frame.
    QRectF at_next_frame(QQuickItem* item) {
        QRectF seen;
        bool done = false;
        // A direct connection runs the lambda on whichever thread emits beforeSynchronizing;
        // `done` keeps only the first frame's rectangle.
        auto conn = QObject::connect(
            &m_view, &QQuickWindow::beforeSynchronizing, &m_view,
            [&] {
                if (!done) {
                    seen = rect(item);
                    done = true;
                }
            },
            Qt::DirectConnection);
        // Requests a frame even when nothing has changed, so the signal comes.
        m_view.update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        // The lambda captures locals by reference, so it is disconnected before they go out of
        // scope; on a timeout `seen` is still an empty QRectF.
        QObject::disconnect(conn);
        return seen;
    }

    QTemporaryDir m_dir;
    QQuickView m_view;
    TileLayout* m_layout = nullptr;
};

TEST_F(TileLayoutWindow, LaidOutWhenShown) {
    auto children = m_layout->childItems();
    ASSERT_EQ(children.size(), 3);
    // Three children make rows {1, 2}: the first gets the top row at 1000x300 and the third the
    // bottom-right 500x300.
    EXPECT_EQ(at_next_frame(children[2]), QRectF(500, 300, 500, 300));
    EXPECT_EQ(rect(children[0]), QRectF(0, 0, 1000, 300));
}

TEST_F(TileLayoutWindow, AddingAndRemovingChildrenReLaysOutBeforeTheNextFrame) {
    // The QQuickItem constructor sets the layout as parent item, so the layout counts it as a
    // fourth child: rows {2, 2}, and the last is bottom right.
    auto* extra = new QQuickItem(m_layout);                       // owned, not only shown, by the layout
    EXPECT_EQ(at_next_frame(extra), QRectF(500, 300, 500, 300));  // 4 children: 2 + 2

    auto children = m_layout->childItems();
    delete children[0];
    delete children[1];
    // Two children are left and they stack full width at half height: children[2] on top, `extra`
    // below.
    EXPECT_EQ(at_next_frame(children[2]), QRectF(0, 0, 1000, 300));
    EXPECT_EQ(rect(extra), QRectF(0, 300, 1000, 300));
}

TEST_F(TileLayoutWindow, MoveReLaysOutBeforeTheNextFrame) {
    auto children = m_layout->childItems();
    // Index 1 moves ahead of index 0, so it takes the single top row.
    m_layout->movePrevious(1);
    EXPECT_EQ(at_next_frame(children[1]), QRectF(0, 0, 1000, 300));
}

TEST_F(TileLayoutWindow, FollowsTheWindowSize) {
    m_view.resize(800, 400);
    // The resize reaches the layout asynchronously; once the width is 800, the top row is 800 wide
    // and half of 400 high.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_layout->width() == 800.0; }, 5000)) << m_layout->width();
    EXPECT_EQ(rect(m_layout->childItems()[0]), QRectF(0, 0, 800, 200));
}

}  // namespace
}  // namespace veltrane::docks
