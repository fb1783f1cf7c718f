/*
 * Tests the scene-graph output of the curve and filled-curve items without a window: Exposed calls
 * updatePaintNode directly, and the tests read the returned geometry's vertices. Passing the
 * previous node back, as the scene graph does on later updates, checks that the node, geometry and
 * material are reused and refilled. A null return means there is nothing to draw. Item coordinates
 * are data fractions times the item size, with y counted down from the top; coloured() and bar()
 * turn the filled curve's per-vertex coloured output into comparable vectors.
 */
#include <gtest/gtest.h>

#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "plotting/plotcurve.h"
#include "plotting/plotfilledcurve.h"

namespace vp = veltrane::plotting;

namespace {

// Exposes the synchronisation step so tests can read the geometry directly.
template <class Item>
struct Exposed : Item {
    // old is null on the first call, and the caller takes ownership of any new node returned. The
    // cast assumes both items produce a geometry node.
    QSGGeometryNode* paint(QSGNode* old) {
        return static_cast<QSGGeometryNode*>(Item::updatePaintNode(old, nullptr));
    }
};

// Integer colour fields and a defaulted == let whole vertex lists be compared with EXPECT_EQ and
// printed on failure.
struct Vertex {
    float x, y;
    int r, g, b, a;
    bool operator==(const Vertex&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Vertex& v) {
    return os << "(" << v.x << ", " << v.y << " | " << v.r << "," << v.g << "," << v.b << "," << v.a << ")";
}

// Reads the node's vertices as ColoredPoint2D, so it only suits geometry with that layout.
std::vector<Vertex> coloured(const QSGGeometryNode* node) {
    std::vector<Vertex> out;
    const auto* v = node->geometry()->vertexDataAsColoredPoint2D();
    for (int i = 0; i < node->geometry()->vertexCount(); ++i)
        out.push_back({v[i].x, v[i].y, v[i].r, v[i].g, v[i].b, v[i].a});
    return out;
}

// Builds two triangles, (l,top) (r,top) (l,base) and (l,base) (r,base) (r,top), always opaque.
// Comparison is element-wise, so this order matters.
std::vector<Vertex> bar(float l, float r, float top, float base, int cr, int cg, int cb) {
    return {{l, top, cr, cg, cb, 255},  {r, top, cr, cg, cb, 255},  {l, base, cr, cg, cb, 255},
            {l, base, cr, cg, cb, 255}, {r, base, cr, cg, cb, 255}, {r, top, cr, cg, cb, 255}};
}

}  // namespace

TEST(PlotCurve, PolylineScaledToTheItem) {
    Exposed<vp::PlotCurve> item;
    item.setSize({100, 50});
    // On 100×50, (0.5, 0.0) lands at (50, 0), and y = 1 lands on the bottom row, 50.
    item.curve()->setData({0.0, 0.5, 1.0}, {1.0, 0.0, 1.0});
    std::unique_ptr<QSGGeometryNode> node(item.paint(nullptr));
    ASSERT_TRUE(node);

    const QSGGeometry* g = node->geometry();
    EXPECT_EQ(g->drawingMode(), QSGGeometry::DrawLineStrip);
    // Expects plain two-float vertices in a 2-pixel strip, with black as the material's default
    // colour.
    EXPECT_EQ(g->lineWidth(), 2.0f);
    EXPECT_EQ(g->sizeOfVertex(), int(2 * sizeof(float)));
    ASSERT_EQ(g->vertexCount(), 3);
    const auto* v = g->vertexDataAsPoint2D();
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].y, 50.0f);
    EXPECT_EQ(v[1].x, 50.0f);
    EXPECT_EQ(v[1].y, 0.0f);
    EXPECT_EQ(v[2].x, 100.0f);
    EXPECT_EQ(v[2].y, 50.0f);
    auto* material = dynamic_cast<QSGFlatColorMaterial*>(node->material());
    ASSERT_TRUE(material);
    EXPECT_EQ(material->color(), QColor(Qt::black));
    // Because the node owns both, deleting it through unique_ptr frees them too.
    EXPECT_TRUE(node->flags() & QSGNode::OwnsGeometry);
    EXPECT_TRUE(node->flags() & QSGNode::OwnsMaterial);
}

TEST(PlotCurve, ReusesNodeAndMaterialAcrossUpdates) {
    Exposed<vp::PlotCurve> item;
    item.setSize({200, 100});
    item.setColor(QColor("#40c0ff"));
    item.curve()->setData({0.0, 1.0}, {0.0, 1.0});
    std::unique_ptr<QSGGeometryNode> node(item.paint(nullptr));
    ASSERT_TRUE(node);
    QSGGeometry* geometry = node->geometry();
    QSGMaterial* material = node->material();

    // 4800 points over 200 pixels is 24 per pixel, all at y = 0.5, which is row 50.
    std::vector<double> x(4800), y(4800);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = double(i) / 4799.0;
        y[i] = 0.5;
    }
    item.curve()->setData(x, y);
    item.setColor(Qt::red);
    // Refilling must keep the same node, geometry and material objects, and apply the new colour
    // to the existing material.
    ASSERT_EQ(item.paint(node.get()), node.get());
    EXPECT_EQ(node->geometry(), geometry);
    EXPECT_EQ(node->material(), material);
    // 24 points per pixel, all at one level: each column's first and last.
    const int count = geometry->vertexCount();
    // x = 1 maps to 200, a 201st column, hence 2 × 201.
    EXPECT_LE(count, 2 * 201);
    EXPECT_EQ(geometry->vertexDataAsPoint2D()[0].x, 0.0f);
    EXPECT_EQ(geometry->vertexDataAsPoint2D()[count - 1].x, 200.0f);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(geometry->vertexDataAsPoint2D()[i].y, 50.0f) << i;
    EXPECT_EQ(static_cast<QSGFlatColorMaterial*>(material)->color(), QColor(Qt::red));
    // Points outside the item are not clipped.
    item.curve()->setData({-0.5, 1.5}, {2.0, -1.0});
    item.paint(node.get());
    EXPECT_EQ(geometry->vertexDataAsPoint2D()[0].x, -100.0f);
    EXPECT_EQ(geometry->vertexDataAsPoint2D()[1].y, -100.0f);

    // Nothing to draw: no node (the old one is released by the item).
    item.curve()->setData({}, {});
    // release() hands the node over, so the unique_ptr does not free it a second time.
    EXPECT_EQ(item.paint(node.release()), nullptr);
}

TEST(PlotCurve, ManyPointsPerPixelKeepEachColumnsExtremes) {
    Exposed<vp::PlotCurve> item;
    item.setSize({100, 100});
    // A second of a 440 Hz tone at 48 kHz on 100 pixels.
    const std::size_t n = 48000;
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = double(i) / double(n);
        // Each 480-sample column holds about 4.4 periods, so every column spans nearly the full
        // swing from 0.1 to 0.9.
        y[i] = 0.5 - 0.4 * std::sin(2 * 3.141592653589793 * 440.0 * double(i) / 48000.0);
    }
    item.curve()->setData(x, y);
    std::unique_ptr<QSGGeometryNode> node(item.paint(nullptr));
    ASSERT_TRUE(node);
    const int count = node->geometry()->vertexCount();
    EXPECT_LE(count, 4 * 100);
    const auto* v = node->geometry()->vertexDataAsPoint2D();
    for (int column = 0; column < 100; ++column) {
        // Column c owns samples c·n/100 up to (c+1)·n/100, matching x·100 falling in [c, c+1).
        const auto first = std::size_t(column) * n / 100, end = std::size_t(column + 1) * n / 100;
        const double lo = *std::min_element(y.begin() + first, y.begin() + end) * 100;
        const double hi = *std::max_element(y.begin() + first, y.begin() + end) * 100;
        float seen_lo = 1e9f, seen_hi = -1e9f;
        for (int k = 0; k < count; ++k) {
            if (v[k].x >= column && v[k].x < column + 1) {
                seen_lo = std::min(seen_lo, v[k].y);
                seen_hi = std::max(seen_hi, v[k].y);
            }
        }
        // The column's extremes must appear exactly among its vertices, not approximately.
        EXPECT_FLOAT_EQ(seen_lo, float(lo)) << column;
        EXPECT_FLOAT_EQ(seen_hi, float(hi)) << column;
    }
    // x going back: every point, as given.
    auto bx = x;
    // Sample 1000 jumps back to x = 0; once x no longer increases, no points are merged.
    bx[1000] = 0.0;
    item.curve()->setData(bx, y);
    ASSERT_EQ(item.paint(node.get()), node.get());
    EXPECT_EQ(node->geometry()->vertexCount(), int(n));
}

TEST(PlotCurve, MissingValuesLeaveGaps) {
    Exposed<vp::PlotCurve> item;
    item.setSize({100, 10});
    const double nan = std::nan("");
    // Two pieces: 0 ... 0.2 and 0.6 ... 1; the lone point at 0.4 draws nothing.
    item.curve()->setData({0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0},
                          {0.0, 0.1, 0.2, nan, 0.4, nan, 0.6, 0.8, 1.0});
    std::unique_ptr<QSGGeometryNode> node(item.paint(nullptr));
    ASSERT_TRUE(node);
    QSGGeometry* g = node->geometry();
    // When broken into pieces, the curve is drawn as separate two-vertex segments: (0,10) (10,20)
    // (60,80) (80,100), eight vertices in all. A strip would join them across the gaps.
    EXPECT_EQ(g->drawingMode(), QSGGeometry::DrawLines);
    const std::vector<float> expected{0, 10, 10, 20, 60, 80, 80, 100};
    ASSERT_EQ(g->vertexCount(), int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g->vertexDataAsPoint2D()[i].x, expected[i]) << i;
        // y equals x in the data and the height is 10, so each y is x / 10; for example, 0.6 gives
        // 6 at x = 60.
        EXPECT_FLOAT_EQ(g->vertexDataAsPoint2D()[i].y, expected[i] / 10.0f) << i;
    }
    // Whole again: one strip through every point, on the same node.
    item.curve()->setData({0.0, 1.0}, {0.0, 1.0});
    ASSERT_EQ(item.paint(node.get()), node.get());
    // The drawing mode switches back on the same geometry object g.
    EXPECT_EQ(g->drawingMode(), QSGGeometry::DrawLineStrip);
    EXPECT_EQ(g->vertexCount(), 2);
    // Nothing left to draw: no node.
    item.curve()->setData({0.0, 1.0}, {nan, 0.5});
    EXPECT_EQ(item.paint(node.release()), nullptr);
}

TEST(PlotCurve, PropertySetters) {
    vp::PlotCurve item;
    QSignalSpy color(&item, &vp::PlotCurve::colorChanged);
    QSignalSpy curve(&item, &vp::PlotCurve::curveChanged);
    item.setColor(Qt::black);
    // Black is already the colour, so setting it emits nothing.
    EXPECT_EQ(color.count(), 0);
    item.setColor(Qt::green);
    EXPECT_EQ(color.count(), 1);

    ASSERT_TRUE(item.curve());
    // The item starts with a curve of its own, parented to it.
    EXPECT_EQ(item.curve()->parent(), &item);
    auto* other = new vp::Curve(&item);
    item.setCurve(other);
    item.setCurve(other);
    // Setting the same curve twice emits only once.
    EXPECT_EQ(curve.count(), 1);
    // A curve deleted elsewhere leaves the item empty rather than dangling.
    delete other;
    EXPECT_EQ(item.curve(), nullptr);
}

// Signal bars run from dim green (0,76,0) at intensity 0 to (0,204,0) at 1. Peak markers run from
// white at 0 to red at 1, with (255,127,127) halfway.
TEST(PlotFilledCurve, BarColoursAndVertices) {
    struct {
        vp::CurveType type;
        double z;
        int r, g, b;
    } const cases[] = {
        {vp::CurveType::SIGNAL, 1.0, 0, 204, 0},   {vp::CurveType::SIGNAL, 0.0, 0, 76, 0},
        {vp::CurveType::PEEK, 1.0, 255, 0, 0},     {vp::CurveType::PEEK, 0.0, 255, 255, 255},
        {vp::CurveType::SIGNAL, 7.0, 0, 204, 0},  // intensity clamps to 1
        {vp::CurveType::PEEK, 0.5, 255, 127, 127},
    };
    for (const auto& c : cases) {
        Exposed<vp::PlotFilledCurve> item;
        item.setSize({200, 100});
        auto* curve = new vp::FilledCurve(c.type, &item);
        item.setCurve(curve);
        // One bar from 0.2 to 0.4, with top 0.25 and the bottom as baseline; on 200×100 that is x
        // 40 to 80 and rows 25 to 100.
        curve->setData({0.2}, {0.4}, {0.25}, {c.z}, 1.0);
        std::unique_ptr<QSGGeometryNode> node(item.paint(nullptr));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->geometry()->drawingMode(), QSGGeometry::DrawTriangles);
        EXPECT_TRUE(dynamic_cast<QSGVertexColorMaterial*>(node->material()));
        EXPECT_EQ(coloured(node.get()), bar(40, 80, 25, 100, c.r, c.g, c.b)) << int(c.type) << " z=" << c.z;
    }
}

// Bars are cut to the item's width, and tops are clamped to its height.
TEST(PlotFilledCurve, ClipsToTheItem) {
    Exposed<vp::PlotFilledCurve> item;
    item.setSize({200, 100});
    // Full-intensity green, since every case below uses intensity 1.0.
    const int g = 204;
    struct {
        const char* what;
        std::vector<double> left, right, y;
        double baseline;
        std::vector<Vertex> expected;
    } const cases[] = {
        {"straddling both edges",
         {-0.1, 0.1, 0.5, 1.2},
         {0.1, 0.5, 1.2, 1.5},
         {0.5, 0.5, 0.5, 0.5},
         1.0,
         [] {
             // The bar from -0.1 to 0.1 is cut to 0..20, 0.1..0.5 gives 20..100, and 0.5..1.2 is
             // cut to 100..200. The bar from 1.2 to 1.5 lies wholly outside and is dropped.
             auto v = bar(0, 20, 50, 100, 0, 204, 0);
             for (auto& b : {bar(20, 100, 50, 100, 0, 204, 0), bar(100, 200, 50, 100, 0, 204, 0)})
                 v.insert(v.end(), b.begin(), b.end());
             return v;
         }()},
        {"all inside, last included",
         {0.0, 0.5},
         {0.5, 1.0},
         {-0.5, 0.75},  // tops clamp into the item
         1.0,
         [] {
             // A top of -0.5 clamps to row 0, and the last bar ends exactly at the right edge yet
             // is still drawn.
             auto v = bar(0, 100, 0, 100, 0, g, 0);
             auto b = bar(100, 200, 75, 100, 0, g, 0);
             v.insert(v.end(), b.begin(), b.end());
             return v;
         }()},
        {"data-zero baseline", {0.25}, {0.5}, {0.8}, 0.4, bar(50, 100, 80, 40, 0, g, 0)},
        {"zero height at the baseline", {0.25}, {0.5}, {1.0}, 1.0, bar(50, 100, 100, 100, 0, g, 0)},
    };
    // A baseline of 0.4 puts the base at row 40 under a top at row 80, so the bar hangs below its
    // baseline. A top equal to the baseline still yields six vertices of zero height.
    std::unique_ptr<QSGGeometryNode> node;
    for (const auto& c : cases) {
        item.curve()->setData(c.left, c.right, c.y, std::vector<double>(c.left.size(), 1.0), c.baseline);
        // The first pass hands in null and adopts the new node; every later pass must refill that
        // same node.
        QSGGeometryNode* result = item.paint(node.get());
        if (!node)
            node.reset(result);
        ASSERT_EQ(result, node.get()) << c.what;  // one node, refilled
        EXPECT_EQ(coloured(node.get()), c.expected) << c.what;
    }
}

// Bars narrower than a pixel that start in the same column merge into one bar, spanning from the
// first left edge to the last right edge. It takes the top and colour of the bar furthest from the
// baseline, while wider bars stay as they are.
TEST(PlotFilledCurve, NarrowBarsMergeIntoTheTallestOfTheirPixelColumn) {
    const auto join = [](std::initializer_list<std::vector<Vertex>> bars) {
        std::vector<Vertex> all;
        for (const auto& b : bars)
            all.insert(all.end(), b.begin(), b.end());
        return all;
    };
    // On 256 pixels: A, B, C start in pixel 0 (C reaches into pixel 1), D is
    // wider than a pixel, E and F start in pixel 4.
    const std::vector<double> left{0 / 1024.0, 1 / 1024.0,  3 / 1024.0,
                                   5 / 1024.0, 16 / 1024.0, 16.5 / 1024.0};
    // At 256 pixels each 1/1024 is a quarter pixel: A 0–0.25, B 0.25–0.75, C 0.75–1.25, D 1.25–4,
    // E 4–4.125 and F 4.125–4.25.
    const std::vector<double> right{1 / 1024.0,  3 / 1024.0,    5 / 1024.0,
                                    16 / 1024.0, 16.5 / 1024.0, 17 / 1024.0};
    // B and E are at full intensity, and the rest at 0.
    const std::vector<double> z{0.0, 1.0, 0.5, 0.0, 1.0, 0.0};
    struct {
        const char* what;
        std::vector<double> y;
        double baseline;
        std::vector<Vertex> expected;
    } const cases[] = {
        {"bars up from the bottom",
         {0.5, 0.25, 0.75, 0.5, 0.25, 0.5},
         1.0,
         join({bar(0, 1.25, 25, 100, 0, 204, 0), bar(1.25, 4, 50, 100, 0, 76, 0),
               bar(4, 4.25, 25, 100, 0, 204, 0)})},
        {"the longest bar wins also below a data-zero baseline",
         {0.4, 0.9, 0.5, 0.5, 0.2, 0.5},
         0.5,
         join({bar(0, 1.25, 90, 50, 0, 204, 0), bar(1.25, 4, 50, 50, 0, 76, 0),
               bar(4, 4.25, 20, 50, 0, 204, 0)})},
    };
    // With bars rising from the bottom, B (top 0.25) is the tallest of A, B and C, so 0..1.25 is
    // drawn bright at row 25; D stays dim at row 50, and E beats F. At baseline 0.5, B at 0.9 lies
    // furthest away (0.4) and wins. D sits on the baseline with zero height, and E at 0.2 beats F.
    for (const auto& c : cases) {
        Exposed<vp::PlotFilledCurve> item;
        item.setSize({256, 100});
        item.curve()->setData(left, right, c.y, z, c.baseline);
        std::unique_ptr<QSGGeometryNode> node(item.paint(nullptr));
        ASSERT_TRUE(node);
        EXPECT_EQ(coloured(node.get()), c.expected) << c.what;
        // Solid bars: drawn without blending.
        EXPECT_FALSE(node->material()->flags() & QSGMaterial::Blending);
    }
}

TEST(PlotFilledCurve, ReusesNodeAndDropsItWhenEmpty) {
    Exposed<vp::PlotFilledCurve> item;
    item.setSize({400, 300});
    // 8193 bins across 400 pixels is about 20.5 per pixel, so every column gets exactly one merged
    // bar of six vertices.
    std::vector<double> l(8193), r(8193), y(8193, 0.5), z(8193, 0.5);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = double(i) / 8193.0;
        r[i] = double(i + 1) / 8193.0;
    }
    item.curve()->setData(l, r, y, z, 1.0);
    std::unique_ptr<QSGGeometryNode> node(item.paint(nullptr));
    ASSERT_TRUE(node);
    QSGGeometry* geometry = node->geometry();
    QSGMaterial* material = node->material();
    // 8193 bins on 400 pixels: one merged bar per pixel column.
    EXPECT_EQ(geometry->vertexCount(), 6 * 400);

    // Shrinking to one bar refills the same geometry, now with 6 vertices.
    item.curve()->setData({0.0}, {0.5}, {0.5}, {0.5}, 1.0);
    ASSERT_EQ(item.paint(node.get()), node.get());
    EXPECT_EQ(node->geometry(), geometry);
    EXPECT_EQ(node->material(), material);
    EXPECT_EQ(geometry->vertexCount(), 6);

    item.curve()->setData({}, {}, {}, {}, 1.0);
    EXPECT_EQ(item.paint(node.release()), nullptr);

    // A fresh item draws its single zero-width bar; a null curve draws nothing.
    Exposed<vp::PlotFilledCurve> fresh;
    // A fresh item is expected to draw one zero-width bar without any data having been set.
    std::unique_ptr<QSGGeometryNode> freshNode(fresh.paint(nullptr));
    ASSERT_TRUE(freshNode);
    EXPECT_EQ(freshNode->geometry()->vertexCount(), 6);
    // Without a curve there is nothing to draw, and the old node is given up.
    fresh.setCurve(nullptr);
    EXPECT_EQ(fresh.paint(freshNode.release()), nullptr);
}
