#pragma once

#include <vector>

#include <QQuickItem>

namespace veltrane::docks {

// Lays its child items out as a grid of tiles filling its own area. The
// number of rows and of tiles per row follow from the child count alone:
// rows = ceil(sqrt(N)), columns = ceil(N / rows), and the first
// rows * columns - N rows (at the top) hold one tile fewer. Geometry is in
// whole pixels; the remainder at the right and bottom stays empty. The tile
// order is the child order, changed only by movePrevious/moveNext.
//
// GUI thread only.
class TileLayout : public QQuickItem {
    Q_OBJECT
public:
    explicit TileLayout(QQuickItem* parent = nullptr);

    // Tiles in each row, top to bottom, for `count` children.
    static std::vector<int> tilesPerRow(int count);

    Q_INVOKABLE void movePrevious(int index);
    Q_INVOKABLE void moveNext(int index);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;
    void updatePolish() override;
};

}  // namespace veltrane::docks
