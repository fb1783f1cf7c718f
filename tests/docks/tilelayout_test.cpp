/*
 * Runs TileLayout without a window: rows per child count, tile geometry for several sizes, moves,
 * removal, and QML registration. A window would run the polish step, so the Layout subclass makes
 * updatePolish public and the tests call it after moves and removals. Resizes need no such call,
 * because setting a size lays out at once. Fixture builds a layout with a given number of
 * children, named by creation index, and then sizes it.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "docks/qmltypes.h"
#include "docks/tilelayout.h"

namespace veltrane::docks {
namespace {

// Without a window there is no polish step; the tests run the layout itself.
class Layout : public TileLayout {
public:
    using TileLayout::updatePolish;
};

// Holds the layout and its children in creation order. That order stays put even when a move
// changes the layout's own child order.
struct Fixture {
    Layout layout;
    std::vector<QQuickItem*> children;  // owned by the layout

    Fixture(int count, double w, double h) {
        for (int i = 0; i < count; ++i)
            add();
        // Sized after the children are added, so the first layout already sees all of them.
        layout.setSize(QSizeF(w, h));  // lays out at once
    }
    QQuickItem* add() {
        auto* child = new QQuickItem(&layout);
        child->setParentItem(&layout);
        // The name is the creation index; MovesChangeTheTileOrder reads these names back in the
        // layout's child order.
        child->setObjectName(QString::number(children.size()));
        children.push_back(child);
        return child;
    }
    // Indexes the creation-order vector, not childItems(), so after a move rect(1) is still the
    // second child created.
    QRectF rect(int i) const {
        QQuickItem* c = children[static_cast<std::size_t>(i)];
        return QRectF(c->x(), c->y(), c->width(), c->height());
    }
};

TEST(TileLayout, TilesPerRowForOneToTenChildren) {
    // Tiles per row from top to bottom, with the shorter rows on top: 5 gives {1, 2, 2}, 10 gives
    // {2, 2, 3, 3}, and 0 gives no rows.
    const std::vector<std::vector<int>> expected = {
        {}, {1}, {1, 1}, {1, 2}, {2, 2}, {1, 2, 2}, {2, 2, 2}, {2, 2, 3}, {2, 3, 3}, {3, 3, 3}, {2, 2, 3, 3},
    };
    for (int n = 0; n <= 10; ++n)
        EXPECT_EQ(TileLayout::tilesPerRow(n), expected[static_cast<std::size_t>(n)]) << n;
}

TEST(TileLayout, TwoChildrenAreStackedFullWidthHalfHeight) {
    Fixture f(2, 800, 600);
    EXPECT_EQ(f.rect(0), QRectF(0, 0, 800, 300));
    EXPECT_EQ(f.rect(1), QRectF(0, 300, 800, 300));
}

TEST(TileLayout, ThreeChildrenPutTheShortRowOnTop) {
    Fixture f(3, 1000, 600);
    EXPECT_EQ(f.rect(0), QRectF(0, 0, 1000, 300));
    EXPECT_EQ(f.rect(1), QRectF(0, 300, 500, 300));
    EXPECT_EQ(f.rect(2), QRectF(500, 300, 500, 300));
}

TEST(TileLayout, SevenChildrenUseWholePixelsAndLeaveTheRemainderEmpty) {
    Fixture f(7, 999, 601);
    // Rows {2, 2, 3} in 999x601. Row height is floor(601 / 3) = 200, with 1 pixel left at the
    // bottom. Widths are floor(999 / 2) = 499, with 1 pixel left in the upper rows, and floor(999
    // / 3) = 333.
    const QRectF expected[] = {
        {0, 0, 499, 200},   {499, 0, 499, 200},   {0, 200, 499, 200},   {499, 200, 499, 200},
        {0, 400, 333, 200}, {333, 400, 333, 200}, {666, 400, 333, 200},
    };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(f.rect(i), expected[i]) << i;
}

TEST(TileLayout, EveryChildTakesPartWhateverItsOwnSizeOrVisibility) {
    Fixture f(0, 0, 0);
    QQuickItem* hidden = f.add();
    hidden->setVisible(false);
    QQuickItem* sized = f.add();
    sized->setImplicitWidth(50);
    sized->setImplicitHeight(50);
    sized->setSize(QSizeF(10, 10));
    // The hidden child and the sized one, whose implicit and own sizes are ignored, each get half
    // of the 200 height.
    f.layout.setSize(QSizeF(400, 200));
    EXPECT_EQ(f.rect(0), QRectF(0, 0, 400, 100));
    EXPECT_EQ(f.rect(1), QRectF(0, 100, 400, 100));
}

TEST(TileLayout, ResizeLaysOutAtOnce) {
    // Four children give rows {2, 2}. At 600 wide child 3 sits at (300, 200), and at 100 high the
    // rows shrink to 50.
    Fixture f(4, 400, 400);
    f.layout.setWidth(600);
    EXPECT_EQ(f.rect(3), QRectF(300, 200, 300, 200));
    f.layout.setHeight(100);
    EXPECT_EQ(f.rect(3), QRectF(300, 50, 300, 50));
}

// movePrevious(i) swaps child i with i - 1 and moveNext(i) swaps it with i + 1. A move past either
// end, or from an index outside 0..2, leaves the order as it was.
TEST(TileLayout, MovesChangeTheTileOrder) {
    // children "0","1","2"; the order after the move, by object name.
    const struct {
        bool previous;
        int index;
        const char* order;
    } cases[] = {
        {true, 1, "102"},
        {true, 2, "021"},
        {false, 0, "102"},
        {false, 1, "021"},
        // No change at the ends, nor outside the children.
        {true, 0, "012"},
        {false, 2, "012"},
        {true, 3, "012"},
        {false, -1, "012"},
        {true, -1, "012"},
    };
    for (auto c : cases) {
        Fixture f(3, 1000, 600);
        if (c.previous)
            f.layout.movePrevious(c.index);
        else
            f.layout.moveNext(c.index);
        QString order;
        for (QQuickItem* child : f.layout.childItems())
            order += child->objectName();
        EXPECT_EQ(order.toStdString(), c.order) << (c.previous ? "previous " : "next ") << c.index;
    }
}

TEST(TileLayout, SecondChildMovedPreviousGetsTheTopRowAlone) {
    Fixture f(3, 1000, 600);
    f.layout.movePrevious(1);
    // The move only reorders the children; geometry comes from this polish pass. The child created
    // second now comes first, so it takes the top row.
    f.layout.updatePolish();
    EXPECT_EQ(f.rect(1), QRectF(0, 0, 1000, 300));
    EXPECT_EQ(f.rect(0), QRectF(0, 300, 500, 300));
    EXPECT_EQ(f.rect(2), QRectF(500, 300, 500, 300));
}

TEST(TileLayout, RemovalReLaysOutTheOthers) {
    Fixture f(3, 1000, 600);
    // Deleting the item takes it out of the layout's children. Erasing it from the vector keeps
    // rect() indices in step with the children still alive.
    delete f.children[0];
    f.children.erase(f.children.begin());
    f.layout.updatePolish();
    EXPECT_EQ(f.rect(0), QRectF(0, 0, 1000, 300));
    EXPECT_EQ(f.rect(1), QRectF(0, 300, 1000, 300));
}

TEST(TileLayout, DrawsNothingItself) {
    TileLayout layout;
    // Without ItemHasContents the layout gets no paint node of its own.
    EXPECT_FALSE(layout.flags() & QQuickItem::ItemHasContents);
}

TEST(TileLayout, RegisteredForViews) {
    // Registering twice checks that a repeat registration still lets the type load.
    registerQmlTypes();
    registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick 2.15\nimport Veltrane 1.0\n"
        "TileLayout { objectName: \"main_tile_layout\"; width: 300; height: 200; Item {} Item {} }",
        QUrl());
    // component.create() hands the root object to the caller; the unique_ptr deletes it, and the
    // two Item children with it.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* layout = qobject_cast<TileLayout*>(object.get());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->childItems().size(), 2);
}

}  // namespace
}  // namespace veltrane::docks
