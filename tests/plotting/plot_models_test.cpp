/*
 * Tests for the plotting models: the Curve and FilledCurve data holders, Scope_Data's plot-item
 * list and flags, BarLabel, and HistPlot_Data's bar labels. Each test builds the objects directly
 * and counts change signals with QSignalSpy, checking that a setter emits only when what would be
 * drawn actually changes. Scope_Data owns its three axes as children. It tracks listed items until
 * they are removed or deleted, and it only re-parents items that come in through add_plot_item.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <vector>

#include "plotting/curve.h"
#include "plotting/filledcurve.h"
#include "plotting/histplotdata.h"
#include "plotting/scopedata.h"

namespace vp = veltrane::plotting;

// A fresh Curve holds a single point at 0. A default FilledCurve reports curve type 1, while PEEK
// reports 2. Its edge, level and intensity arrays each start with one entry, and its baseline
// starts at 1.0.
TEST(PlotModels, FreshItems) {
    vp::Curve curve;
    EXPECT_EQ(curve.x_array(), std::vector<double>{0.0});
    EXPECT_EQ(curve.y_array(), std::vector<double>{0.0});
    EXPECT_EQ(curve.name(), "");

    vp::FilledCurve bars(vp::CurveType::PEEK);
    EXPECT_EQ(bars.curve_type(), 2);
    EXPECT_EQ(vp::FilledCurve().curve_type(), 1);
    EXPECT_EQ(bars.x_left_array(), std::vector<double>{0.0});
    EXPECT_EQ(bars.x_right_array(), std::vector<double>{0.0});
    EXPECT_EQ(bars.y_array().size(), 1u);
    EXPECT_EQ(bars.z_array().size(), 1u);
    EXPECT_EQ(bars.baseline(), 1.0);

    vp::Scope_Data model;
    EXPECT_TRUE(model.plotItems().isEmpty());
    EXPECT_TRUE(model.show_legend());
    EXPECT_FALSE(model.show_color_axis());
    // Each axis is created as a child of the model, so it is destroyed together with it.
    for (vp::Axis* axis : {model.horizontal_axis(), model.vertical_axis(), model.color_axis()}) {
        EXPECT_EQ(axis->name(), "Axis Name");
        EXPECT_EQ(axis->parent(), &model);
    }
}

TEST(PlotModels, SetDataAndNamesEmit) {
    vp::Curve curve;
    QSignalSpy data(&curve, &vp::Curve::data_changed);
    QSignalSpy name(&curve, &vp::Curve::name_changed);
    curve.setData({0.0, 1.0}, {0.5, 0.25});
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(curve.y_array(), (std::vector<double>{0.5, 0.25}));
    // swapData hands the previous arrays back for reuse.
    std::vector<double> x{0.0, 0.5, 1.0}, y{1.0, 0.0, 1.0};
    // swapData exchanges contents: the curve takes x and y, and the caller's vectors receive the
    // previous two-point arrays. This emits once more, bringing the count to 2.
    curve.swapData(x, y);
    EXPECT_EQ(data.count(), 2);
    EXPECT_EQ(curve.y_array(), (std::vector<double>{1.0, 0.0, 1.0}));
    EXPECT_EQ(x, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(y, (std::vector<double>{0.5, 0.25}));
    curve.setName("Ch1");
    // Setting the same name again emits nothing, so the spy stays at 1.
    curve.setName("Ch1");
    EXPECT_EQ(name.count(), 1);

    vp::FilledCurve bars;
    QSignalSpy barsData(&bars, &vp::FilledCurve::data_changed);
    // The arguments are left edges, right edges, levels, intensities and baseline, in that order.
    // One call emits once.
    bars.setData({0.1}, {0.2}, {0.3}, {0.4}, 0.5);
    EXPECT_EQ(barsData.count(), 1);
    EXPECT_EQ(bars.x_right_array(), std::vector<double>{0.2});
    EXPECT_EQ(bars.baseline(), 0.5);
}

// Data that draws the same picture asks for no frame (silence costs nothing).
TEST(PlotModels, UnchangedPicturesEmitNothing) {
    vp::Curve curve;
    QSignalSpy data(&curve, &vp::Curve::data_changed);
    curve.setData({0.0, 1.0}, {0.5, 0.5});
    // Repeating identical data, by either setData or swapData, adds no signal. Only the changed
    // second level below raises the count to 2.
    curve.setData({0.0, 1.0}, {0.5, 0.5});
    std::vector<double> x{0.0, 1.0}, y{0.5, 0.5};
    curve.swapData(x, y);
    EXPECT_EQ(data.count(), 1);
    curve.setData({0.0, 1.0}, {0.5, 0.25});
    EXPECT_EQ(data.count(), 2);

    vp::FilledCurve bars;
    QSignalSpy barsData(&bars, &vp::FilledCurve::data_changed);
    // Each step gives levels, intensities, a baseline and whether a signal is expected. For
    // example, the second step moves the first level from 1.5 to 2.5 and the second intensity from
    // -1.0 to -3.0, yet expects silence.
    struct {
        const char* what;
        std::vector<double> y, z;
        double baseline;
        bool emits;
    } const steps[] = {
        {"first data", {1.5, 0.3}, {0.2, -1.0}, 1.0, true},
        {"still below the axis, intensity below 0", {2.5, 0.3}, {0.2, -3.0}, 1.0, false},
        {"a bar of no height fades", {2.5, 0.3}, {0.7, -3.0}, 1.0, false},
        {"a bar moves", {2.5, 0.31}, {0.7, -3.0}, 1.0, true},
        {"a visible bar's intensity changes", {2.5, 0.31}, {0.7, 0.5}, 1.0, true},
        {"baseline changes", {2.5, 0.31}, {0.7, 0.5}, 0.5, true},
        {"a bar appears", {2.5, 0.31, 0.5}, {0.7, 0.5, 0.5}, 0.5, true},
    };
    int expected = 0;
    for (const auto& step : steps) {
        // Edges are rebuilt with width 0.1: bar i spans 0.1·i to 0.1·i + 0.1, so bar 2 spans 0.2
        // to 0.3. Only levels, intensities and baseline vary between steps.
        std::vector<double> left(step.y.size()), right(step.y.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = 0.1 * double(i);
            right[i] = left[i] + 0.1;
        }
        bars.setData(left, right, step.y, step.z, step.baseline);
        // The emitting steps accumulate, so after all seven the count is 5.
        expected += step.emits ? 1 : 0;
        EXPECT_EQ(barsData.count(), expected) << step.what;
        EXPECT_EQ(bars.y_array(), step.y) << step.what;  // the levels kept as given
    }
}

TEST(PlotModels, PlotItemListOperations) {
    vp::Scope_Data model;
    QObject owner;
    // The items start owned by owner, so the test can see whether the model takes them over.
    auto* first = new vp::Curve(&owner);
    auto* second = new vp::Curve(&owner);
    auto* peaks = new vp::FilledCurve(vp::CurveType::PEEK, &owner);
    QSignalSpy changed(&model, &vp::Scope_Data::plot_items_changed);

    // add_plot_item makes the model the item's parent.
    model.add_plot_item(first);
    EXPECT_EQ(first->parent(), &model);
    model.add_plot_item(second);
    model.remove_plot_item(second);
    // Two adds and one remove give three emissions.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(model.plotItems(), QList<QObject*>({first}));
    EXPECT_EQ(second->parent(), &model);  // neither deleted nor re-parented

    model.add_plot_item(second);  // can come back
    // Index 0 puts peaks at the front of the list.
    model.insert_plot_item(0, peaks);
    EXPECT_EQ(model.plotItems(), QList<QObject*>({peaks, first, second}));
    EXPECT_EQ(peaks->parent(), &owner);  // insertion leaves the parent alone

    auto* extra = new vp::Curve(&owner);
    // An index past the end appends the item. This is the sixth emission.
    model.insert_plot_item(99, extra);
    EXPECT_EQ(model.plotItems().last(), extra);
    EXPECT_EQ(changed.count(), 6);

    // Deleting a listed item takes it out instead of leaving a dangling entry.
    delete extra;
    EXPECT_EQ(model.plotItems(), QList<QObject*>({peaks, first, second}));
    EXPECT_EQ(changed.count(), 7);
    // An item removed from the list is no longer tracked.
    model.remove_plot_item(peaks);
    changed.clear();
    // Once removed, peaks is no longer watched for destruction, so deleting it leaves the spy,
    // cleared just before, at 0.
    delete peaks;
    EXPECT_EQ(changed.count(), 0);
}

TEST(PlotModels, FlagsEmitOnlyOnChange) {
    vp::Scope_Data model;
    QSignalSpy legend(&model, &vp::Scope_Data::show_legend_changed);
    QSignalSpy color(&model, &vp::Scope_Data::show_color_axis_changed);
    // The legend starts on, so only the switch to off emits; the colour axis starts off, so only
    // the switch to on emits. Each signal's first argument carries the new value.
    model.setShowLegend(true);
    model.setShowLegend(false);
    model.setShowLegend(false);
    model.setShowColorAxis(false);
    model.setShowColorAxis(true);
    ASSERT_EQ(legend.count(), 1);
    EXPECT_FALSE(legend.at(0).at(0).toBool());
    ASSERT_EQ(color.count(), 1);
    EXPECT_TRUE(color.at(0).at(0).toBool());
}

TEST(PlotModels, BarLabelEmitsPerField) {
    vp::BarLabel label;
    QSignalSpy x(&label, &vp::BarLabel::x_changed);
    QSignalSpy y(&label, &vp::BarLabel::y_changed);
    QSignalSpy text(&label, &vp::BarLabel::unscaled_x_changed);
    // The arguments are x, text and y. A y of 0.0 matches the starting value and emits nothing.
    // The second call changes only y, so only y_changed fires.
    label.setData(0.5, "1k", 0.0);
    EXPECT_EQ(x.count(), 1);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(y.count(), 0);
    label.setData(0.5, "1k", 0.3);
    EXPECT_EQ(x.count(), 1);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(y.count(), 1);
}

TEST(PlotModels, BarLabels) {
    // make places n bars centred at (i + 0.5)/n, so for n = 60 the centres step by 1/60. The
    // levels rise by 0.001 per bar from shift, and the texts are the bar numbers.
    auto make = [](int n, double shift) {
        std::vector<double> x, y;
        QStringList texts;
        for (int i = 0; i < n; ++i) {
            x.push_back((i + 0.5) / n);
            y.push_back(shift + i * 0.001);
            texts << QString::number(i);
        }
        return std::tuple{x, texts, y};
    };
    vp::HistPlot_Data model;
    QSignalSpy labels(&model, &vp::HistPlot_Data::bar_labels_changed);
    QSignalSpy distance(&model, &vp::HistPlot_Data::bar_labels_x_distance_changed);

    auto [x60, t60, y60] = make(60, 0.2);
    model.setBarLabels(x60, t60, y60);
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(distance.count(), 1);
    // The distance is the gap between the first two centres, 1/60 here.
    EXPECT_DOUBLE_EQ(model.bar_labels_x_distance(), x60[1] - x60[0]);
    ASSERT_EQ(model.barLabelObjects().size(), 60);
    EXPECT_EQ(model.barLabelObjects()[59]->unscaled_x(), "59");
    EXPECT_DOUBLE_EQ(model.barLabelObjects()[59]->x(), x60[59]);
    EXPECT_DOUBLE_EQ(model.barLabelObjects()[59]->y(), y60[59]);

    // The same data again: nothing at all changes.
    QSignalSpy firstY(model.barLabelObjects()[0], &vp::BarLabel::y_changed);
    model.setBarLabels(x60, t60, y60);
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(distance.count(), 1);
    EXPECT_EQ(firstY.count(), 0);

    // New levels update the existing labels in place.
    auto [xa, ta, ya] = make(60, 0.4);
    // QPointer reports whether label 0 is later destroyed.
    QPointer<vp::BarLabel> kept = model.barLabelObjects()[0];
    model.setBarLabels(xa, ta, ya);
    // The same 60 label objects are reused, so the list signal stays at 1 while label 0 emits its
    // own y_changed.
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(firstY.count(), 1);
    EXPECT_EQ(model.barLabelObjects()[0], kept.data());

    // More than 60 bars: no labels.
    auto [x61, t61, y61] = make(61, 0.2);
    // 61 bars is past the limit, so the list is emptied. Both the list and distance signals fire.
    model.setBarLabels(x61, t61, y61);
    EXPECT_EQ(labels.count(), 2);
    EXPECT_EQ(distance.count(), 2);
    EXPECT_TRUE(model.barLabelObjects().isEmpty());
    // The dropped labels are deleted through deferred deletion, so processing those posted events
    // is what nulls kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());
}
