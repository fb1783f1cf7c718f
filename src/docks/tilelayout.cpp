/*
 * Lays the children of a QQuickItem out as a grid. Adding or removing a child, completing the
 * component and moving a child call polish, while resizes run updatePolish directly. updatePolish
 * takes the row shape from tilesPerRow and gives each child, in childItems order, a whole-pixel
 * position and size.
 */
#include "docks/tilelayout.h"

#include <cmath>

namespace veltrane::docks {

TileLayout::TileLayout(QQuickItem* parent) : QQuickItem(parent) {
    // The layout draws nothing itself; only its children render.
    setFlag(ItemHasContents, false);
    // A resize lays out at once instead of waiting for the next polish, so
    // the tiles never lag a frame behind the window.
    connect(this, &QQuickItem::widthChanged, this, [this] { updatePolish(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { updatePolish(); });
}

std::vector<int> TileLayout::tilesPerRow(int count) {
    if (count <= 0)
        return {};
    int rows = 1;
    // Example: count 7 gives rows 3 (since 3 * 3 >= 7), columns 3 and shortRows 2, so the rows
    // hold 2, 2 and 3 tiles.
    while (rows * rows < count)  // ceil(sqrt(count)) without rounding doubts
        ++rows;
    int columns = (count + rows - 1) / rows;
    // shortRows stays below rows because columns is the ceiling of count / rows, so the loop never
    // runs past the vector.
    int shortRows = rows * columns - count;
    std::vector<int> tiles(rows, columns);
    for (int r = 0; r < shortRows; ++r)
        --tiles[r];
    return tiles;
}

void TileLayout::movePrevious(int index) {
    const QList<QQuickItem*> children = childItems();
    if (index <= 0 || index >= children.size())
        return;
    // stackBefore swaps the item with its predecessor in childItems order, which is the tile
    // order; polish then schedules the relayout.
    children[index]->stackBefore(children[index - 1]);
    polish();
}

void TileLayout::moveNext(int index) {
    const QList<QQuickItem*> children = childItems();
    if (index < 0 || index >= children.size() - 1)
        return;
    children[index]->stackAfter(children[index + 1]);
    polish();
}

void TileLayout::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        polish();
    QQuickItem::itemChange(change, value);
}

void TileLayout::componentComplete() {
    polish();
    QQuickItem::componentComplete();
}

void TileLayout::updatePolish() {
    const QList<QQuickItem*> children = childItems();
    const std::vector<int> rows = tilesPerRow(children.size());
    if (!rows.empty()) {
        const double rowHeight = std::floor(height() / static_cast<double>(rows.size()));
        int child = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const double columnWidth = std::floor(width() / rows[r]);
            for (int j = 0; j < rows[r]; ++j, ++child) {
                QQuickItem* item = children[child];
                item->setPosition(QPointF(j * columnWidth, static_cast<double>(r) * rowHeight));
                item->setSize(QSizeF(columnWidth, rowHeight));
            }
        }
    }
    QQuickItem::updatePolish();
}

}  // namespace veltrane::docks
