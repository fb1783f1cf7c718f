#include <gtest/gtest.h>

#include <QSGGeometryNode>
#include <QSGSimpleTextureNode>
#include <QSignalSpy>
#include <array>
#include <cmath>
#include <limits>

#include "core/array2d.h"
#include "plotting/canvasscaledspectrogram.h"
#include "plotting/colorbar.h"
#include "plotting/colormap.h"
#include "plotting/colortransform.h"
#include "plotting/ringtexture.h"
#include "plotting/spectrogramimagedata.h"
#include "plotting/spectrogramitem.h"

namespace vp = veltrane::plotting;
using veltrane::Array2D;
using veltrane::extensions::PixelArray;

namespace {

QRgb rgb8(double r, double g, double b) {
    return qRgb(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255));
}

// One row of columns whose pixel value is the column's number (plus a base),
// so every ring position tells which column it holds.
PixelArray numbered(int columns, std::uint32_t base, int rows = 1) {
    PixelArray p(static_cast<std::size_t>(rows), static_cast<std::size_t>(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            p.data[static_cast<std::size_t>(r * columns + c)] = 0xFF000000u | (base + 16 * r + c);
    return p;
}

std::uint32_t at(const vp::CanvasScaledSpectrogram& ring, int x, int y = 0) {
    return ring.getpixmap().pixel(x, y);
}

}  // namespace

TEST(ColorTable, AnchorRowsEndsAndSmoothRise) {
    // Components of the anchor rows; the 8-bit values follow from them.
    struct Row {
        int index;
        double r, g, b;
    };
    const std::array<Row, 5> rows{{{0, 0.0022, 0.0022, 0.0022},
                                   {64, 0.2996, 0.1505, 0.6435},
                                   {192, 0.8899, 0.7451, 0.1068},
                                   {240, 0.9148, 0.9510, 0.7608},
                                   {255, 0.9878, 0.9878, 0.9878}}};
    const vp::ColorTable& table = vp::color_table();
    const vp::Palette palette = vp::make_palette();
    for (const Row& row : rows) {
        const auto& c = table[static_cast<std::size_t>(row.index)];
        EXPECT_NEAR(c[0], row.r, 5e-5) << row.index;
        EXPECT_NEAR(c[1], row.g, 5e-5) << row.index;
        EXPECT_NEAR(c[2], row.b, 5e-5) << row.index;
        EXPECT_EQ(palette[static_cast<std::size_t>(row.index)], rgb8(row.r, row.g, row.b)) << row.index;
    }
    EXPECT_EQ(palette[0], 0xFF000000u);
    EXPECT_EQ(palette[255], 0xFFFBFBFBu);
    // Row 192's green and row 240's blue come from the components (190, 194).
    EXPECT_EQ(qGreen(palette[192]), 190);
    EXPECT_EQ(qBlue(palette[240]), 194);

    // In range everywhere, and lightness never falls: the legend reads one way.
    double previous = -1.0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (double v : table[i])
            ASSERT_TRUE(v >= 0.0 && v <= 1.0) << i;
        const double luminance = 0.2126 * table[i][0] + 0.7152 * table[i][1] + 0.0722 * table[i][2];
        EXPECT_GE(luminance, previous - 1e-9) << i;
        previous = luminance;
    }
}

TEST(ColorTransform, ClampsAndMapsNonFiniteLevelsToTheEnds) {
    const vp::Color_Transform transform;
    const vp::Palette& palette = transform.palette();
    Array2D levels(2, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::array<double, 6> values{-0.5, 0.0, nan, 1.0, 1.5, -inf};
    for (std::size_t i = 0; i < values.size(); ++i)
        levels(i / 3, i % 3) = values[i];
    const PixelArray out = transform.push(levels.view());
    ASSERT_EQ(out.rows, 2u);
    ASSERT_EQ(out.cols, 3u);
    EXPECT_EQ(out(0, 0), palette[0]);
    EXPECT_EQ(out(0, 1), palette[0]);
    EXPECT_EQ(out(0, 2), palette[0]);
    EXPECT_EQ(out(1, 0), palette[255]);
    EXPECT_EQ(out(1, 1), palette[255]);
    EXPECT_EQ(out(1, 2), palette[0]);
    EXPECT_EQ(transform.push(Array2D(1, 1, 0.5).view())(0, 0), palette[127]);
}

namespace {

class TestColorBar : public vp::ColorBar {
public:
    QSGGeometryNode* paint(QSGNode* old = nullptr) {
        return static_cast<QSGGeometryNode*>(updatePaintNode(old, nullptr));
    }
};

}  // namespace

TEST(ColorBar, OneBandPerWholeUnitOfHeight) {
    const vp::Palette palette = vp::make_palette();
    struct Case {
        double height;
        int bands;
        std::array<std::pair<int, int>, 3> bandEntry;
    };
    const std::array<Case, 2> cases{{
        {100.0, 100, {{{0, 255}, {50, 127}, {99, 2}}}},
        // Indices computed with the fractional height: (1 - 50/100.5) * 255.
        {100.5, 100, {{{0, 255}, {50, 128}, {99, 3}}}},
    }};
    for (const Case& c : cases) {
        TestColorBar bar;
        bar.setWidth(20);
        bar.setHeight(c.height);
        std::unique_ptr<QSGGeometryNode> node(bar.paint());
        ASSERT_TRUE(node) << c.height;
        const QSGGeometry* g = node->geometry();
        ASSERT_EQ(g->vertexCount(), 6 * c.bands);
        const auto* v = g->vertexDataAsColoredPoint2D();
        for (auto [band, entry] : c.bandEntry) {
            const auto& p = v[6 * band];
            EXPECT_EQ(qRgb(p.r, p.g, p.b), palette[static_cast<std::size_t>(entry)])
                << c.height << " " << band;
            // A rectangle one unit high across the width.
            EXPECT_EQ(v[6 * band + 0].y, band + 1);
            EXPECT_EQ(v[6 * band + 4].y, band);
            EXPECT_EQ(v[6 * band + 4].x, 20);
        }
    }
    for (auto [w, h] : {std::pair{0.0, 100.0}, {20.0, 0.5}, {20.0, -10.0}, {-5.0, 100.0}}) {
        TestColorBar bar;
        bar.setWidth(w);
        bar.setHeight(h);
        EXPECT_EQ(bar.paint(), nullptr) << w << "x" << h;
    }
}

TEST(CanvasScaledSpectrogram, BatchFoldsAcrossTheSeamAndKeepsTheNewestContiguous) {
    vp::CanvasScaledSpectrogram ring(2, 10);
    ring.addData(numbered(7, 0x100, 2), 1.0);
    ASSERT_EQ(ring.write_offset(), 7);
    // c0 c1 c2 land at 7, 8, 9 and 17, 18, 19; c3 c4 at 10, 11 and 0, 1.
    ring.addData(numbered(5, 0x200, 2), 2.0);
    EXPECT_EQ(ring.write_offset(), 12);
    EXPECT_EQ(ring.last_write_time(), 2.0);
    const std::array<std::pair<int, int>, 10> landing{
        {{7, 0}, {8, 1}, {9, 2}, {17, 0}, {18, 1}, {19, 2}, {10, 3}, {11, 4}, {0, 3}, {1, 4}}};
    for (auto [x, column] : landing) {
        // The highest row (row 1 of the batch) is the top of the image.
        EXPECT_EQ(at(ring, x, 0), 0xFF000000u | (0x200 + 16 + column)) << x;
        EXPECT_EQ(at(ring, x, 1), 0xFF000000u | (0x200 + column)) << x;
    }
    // Positions 2 ... 11: the ten most recent columns, oldest first.
    for (int x = 2; x < 7; ++x)
        EXPECT_EQ(at(ring, x, 1), 0xFF000000u | (0x100 + x)) << x;
}

TEST(CanvasScaledSpectrogram, BatchWiderThanTheRingKeepsItsNewestColumns) {
    vp::CanvasScaledSpectrogram ring(1, 10);
    ring.addData(numbered(11, 0x100), 1.0);
    EXPECT_EQ(ring.write_offset(), 11);
    // From write_offset mod N = 1 on: columns 1 ... 10, so column 0 is gone
    // and column 10 sits at 0 and 10.
    for (int x = 1; x <= 10; ++x)
        EXPECT_EQ(at(ring, x), 0xFF000000u | (0x100 + x)) << x;
    EXPECT_EQ(at(ring, 0), 0xFF000000u | 0x10A);

    // Much wider still: the newest ten, contiguous from the new write column.
    ring.addData(numbered(25, 0x300), 2.0);
    EXPECT_EQ(ring.write_offset(), 36);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(at(ring, 6 + k), 0xFF000000u | (0x300 + 15 + k)) << k;
}

TEST(CanvasScaledSpectrogram, EmptyBatchOnlyMovesTheTimeStamp) {
    vp::CanvasScaledSpectrogram ring(1, 10);
    ring.addData(numbered(3, 0x100), 1.0);
    const QImage before = ring.getpixmap();
    ring.addData(PixelArray(1, 0), 4.0);
    EXPECT_EQ(ring.write_offset(), 3);
    EXPECT_EQ(ring.last_write_time(), 4.0);
    EXPECT_EQ(ring.getpixmap(), before);
}

TEST(CanvasScaledSpectrogram, PixmapOffsetFollowsTheReadTime) {
    vp::CanvasScaledSpectrogram ring(1, 10);
    ring.addData(numbered(12, 0x100), 100.0);
    struct Case {
        double readTime, range, offset;
    };
    for (const Case& c : {Case{100.5, 5.0, 3.0},  // delay of one column
                          Case{100.0, 5.0, 2.0},  // at the write time
                          Case{99.5, 5.0, 1.0},   // read before the write
                          Case{90.0, 5.0, 2.0},   // twenty columns back: wraps twice
                          Case{99.9, 1.0, 1.0}}) {
        const double offset = ring.getpixmapoffset(c.readTime, c.range);
        EXPECT_NEAR(offset, c.offset, 1e-9) << c.readTime;
        EXPECT_TRUE(offset >= 0.0 && offset < 10.0);
    }
    // A time just short of a whole turn back still lands inside the ring.
    const double tiny = ring.getpixmapoffset(100.0 - 5.0 * (2.0 + 1e-15) / 10.0, 5.0);
    EXPECT_TRUE(tiny >= 0.0 && tiny < 10.0) << tiny;
}

TEST(CanvasScaledSpectrogram, WidthChangeStretchesTheHistory) {
    vp::CanvasScaledSpectrogram ring(1, 804);
    // Left half of the ring one colour, right half another (both copies).
    PixelArray halves(1, 804);
    for (std::size_t c = 0; c < 804; ++c)
        halves.data[c] = c < 402 ? 0xFFFF0000u : 0xFF0000FFu;
    ring.addData(halves, 1.0);
    ring.addData(PixelArray(1, 196), 1.0);  // write_offset 1000
    ASSERT_EQ(ring.write_offset(), 1000);

    ring.setcanvas_width(402.9);
    EXPECT_EQ(ring.canvas_width(), 402);
    EXPECT_DOUBLE_EQ(ring.write_offset(), 98.0);
    EXPECT_EQ(ring.getpixmap().size(), QSize(804, 1));
    // Positions 0..195 black, 196..401 red, 402..803 blue, at half the width.
    for (auto [x, colour] : {std::pair{30, 0xFF000000u}, {150, 0xFFFF0000u}, {250, 0xFF0000FFu}}) {
        EXPECT_EQ(at(ring, x), colour) << x;
        EXPECT_EQ(at(ring, x + 402), colour) << x;
    }
}

TEST(SpectrogramImageData, ScreenSizeSetsTheRingWithItsJitterMargin) {
    vp::SpectrogramImageData data;
    data.settimerange(10.0);
    data.set_jitter(0.0427);
    data.update_screen_size(800.7, 300.2);
    EXPECT_EQ(data.screen_width(), 800);
    EXPECT_EQ(data.screen_height(), 300);
    EXPECT_EQ(data.jitter_pix(), 4);
    EXPECT_EQ(data.ring().canvas_width(), 804);
    EXPECT_EQ(data.pixmap().size(), QSize(1608, 300));

    // The rectangle reaches the newest column once the margin has passed,
    // gliding at the column rate, and never wraps across the ring's seam.
    data.set_jitter(0.0427, 0.02);
    data.push(PixelArray(300, 804), 50.0);
    const double rate = 804 / (10.0 + 0.0427);
    struct Case {
        double time, offset;
    };
    for (const Case& c :
         {Case{49.0, 0.0},                                          // before the last write: held
          Case{50.0, 0.0},                                          // within the lag: held
          Case{50.03, 0.01 * rate},                                 // gliding
          Case{50.02 + 0.0427, 0.0427 * rate}, Case{55.0, 4.0}}) {  // late data: held at the newest
        const QRectF rect = data.pixmap_source_rect(c.time);
        EXPECT_NEAR(rect.x(), c.offset, 1e-6) << c.time;
        EXPECT_EQ(rect.size(), QSizeF(800, 300));
    }
}

TEST(SpectrogramImageData, PausedDrawRequestsNoFrame) {
    vp::SpectrogramImageData data;
    data.push(numbered(2, 0x100, 2), 0.5);  // two different columns: the image scrolls
    QSignalSpy changed(&data, &vp::SpectrogramImageData::data_changed);
    data.draw();
    EXPECT_EQ(changed.count(), 1);
    data.pause();
    data.draw();
    EXPECT_EQ(changed.count(), 1);
    // A push while paused still writes and repaints.
    data.push(PixelArray(1, 1), 1.0);
    EXPECT_EQ(changed.count(), 2);
    data.restart();
    data.draw();
    EXPECT_EQ(changed.count(), 3);
}

TEST(SpectrogramImageData, ARingOfEqualColumnsRequestsNoFrame) {
    vp::SpectrogramImageData data;  // a ring of two columns
    QSignalSpy changed(&data, &vp::SpectrogramImageData::data_changed);
    const PixelArray quiet(2, 1);
    data.push(numbered(2, 0x100, 2), 1.0);
    data.draw();
    data.push(quiet, 2.0);
    EXPECT_EQ(changed.count(), 3);
    // The last different column leaves: one more frame, then nothing moves.
    data.push(quiet, 3.0);
    EXPECT_EQ(changed.count(), 4);
    data.draw();
    data.push(quiet, 4.0);
    EXPECT_EQ(changed.count(), 4);
    // A change scrolls again.
    data.push(numbered(1, 0x300, 2), 5.0);
    data.draw();
    EXPECT_EQ(changed.count(), 6);
}

namespace {

class TestSpectrogramItem : public vp::SpectrogramItem {
public:
    QSGSimpleTextureNode* paint(QSGNode* old) {
        updatePolish();
        return static_cast<QSGSimpleTextureNode*>(updatePaintNode(old, nullptr));
    }
};

}  // namespace

TEST(SpectrogramItem, UploadsOnlyNewColumnsAndScrollsByTheSourceRect) {
    TestSpectrogramItem item;
    item.setSize({100, 20});
    auto* data = item.curve();
    double now = 10.0;
    data->set_clock([&] { return now; });
    data->settimerange(1.0);
    data->set_jitter(0.05);
    ASSERT_EQ(data->screen_width(), 100);
    ASSERT_EQ(data->ring().canvas_width(), 105);

    std::unique_ptr<QSGSimpleTextureNode> node(item.paint(nullptr));
    ASSERT_TRUE(node);
    auto* texture = static_cast<vp::RingTexture*>(node->texture());
    EXPECT_EQ(texture->textureSize(), QSize(210, 20));
    EXPECT_TRUE(texture->has_staged());
    EXPECT_EQ(texture->staged_strips(), 0u);  // the whole image, once

    // Three columns across the seam: one strip per piece and ring half.
    data->push(PixelArray(20, 103), 10.0);
    ASSERT_EQ(node.get(), item.paint(node.get()));
    texture = static_cast<vp::RingTexture*>(node->texture());
    data->push(PixelArray(20, 3), 10.0);
    ASSERT_EQ(node.get(), item.paint(node.get()));
    EXPECT_EQ(static_cast<vp::RingTexture*>(node->texture()), texture);
    EXPECT_EQ(texture->staged_strips(), 2u + 4u);  // 103 columns, then 2 + 1 columns twice

    // Between pushes the window moves with the clock, by fractions of a column.
    now += 0.05;
    item.paint(node.get());
    const double before = node->sourceRect().x();
    now += 0.0025;
    item.paint(node.get());
    EXPECT_NEAR(node->sourceRect().x() - before, 0.25, 1e-9);
    EXPECT_EQ(node->sourceRect().size(), QSizeF(100, 20));
    EXPECT_EQ(item.paintTime(), now);

    // Paused, the time and the window stand still.
    data->pause();
    now += 0.5;
    item.paint(node.get());
    EXPECT_NEAR(node->sourceRect().x() - before, 0.25, 1e-9);

    // An erase replaces the whole texture content.
    data->erase();
    item.paint(node.get());
    EXPECT_EQ(texture->staged_strips(), 0u);
}

TEST(SpectrogramItem, LevelUnderThePointerReadsTheColourBack) {
    TestSpectrogramItem item;
    item.setSize({10, 2});
    auto* data = item.curve();
    data->settimerange(1.0);
    const vp::Palette palette = vp::make_palette();
    PixelArray columns(2, 10);
    for (std::size_t c = 0; c < 10; ++c) {
        columns.data[c] = palette[c * 10];        // lowest frequency row: bottom
        columns.data[10 + c] = palette[200 + c];  // top
    }
    data->push(columns, 5.0);
    std::unique_ptr<QSGNode> node(item.paint(nullptr));
    // No clock: the paint time is the push time, the rectangle starts at the
    // oldest column.
    EXPECT_NEAR(item.levelAt(0.05, 0.75), 0.0, 1e-12);
    EXPECT_NEAR(item.levelAt(0.95, 0.75), 90 / 255.0, 1e-12);
    EXPECT_NEAR(item.levelAt(0.35, 0.25), 203 / 255.0, 1e-12);
    EXPECT_TRUE(std::isnan(item.levelAt(1.0, 0.5)));
    EXPECT_TRUE(std::isnan(item.levelAt(0.5, -0.1)));
}
