/*
 * Tests for StoredTraceLine, which places a held reference trace into a Scope_Data as a Curve, for
 * StoredTrace's text form, and for Scope_Data's timed note. The fixture gives a logarithmic
 * horizontal transform over 100 to 10000 and a linear vertical one over -80 to -20. It lists a
 * PEEK and a SIGNAL FilledCurve, so the tests can see where the held curve is inserted and how bar
 * levels map to fractions of the plot.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <vector>

#include "plotting/coordinatetransform.h"
#include "plotting/curve.h"
#include "plotting/filledcurve.h"
#include "plotting/scopedata.h"
#include "plotting/storedtrace.h"
#include "plotting/storedtraceline.h"
#include "scales/logarithmicscale.h"

namespace vp = veltrane::plotting;

namespace {

class StoredTraceLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        horizontal.setScale(veltrane::scales::Logarithmic);
        model.setShowLegend(false);
        model.add_plot_item(peaks);
        model.add_plot_item(bars);
    }

    vp::Scope_Data model;
    vp::FilledCurve* peaks = new vp::FilledCurve(vp::CurveType::PEEK);
    vp::FilledCurve* bars = new vp::FilledCurve(vp::CurveType::SIGNAL);
    vp::CoordinateTransform horizontal{100.0, 10000.0, 1.0, 0.0, 0.0};
    vp::CoordinateTransform vertical{-80.0, -20.0, 1.0, 0.0, 0.0};
    // The line follows bars and reads both transforms when it builds its curve, so changing
    // vertical takes effect at the next rebuild.
    vp::StoredTraceLine line{&model, horizontal, vertical, bars};
};

TEST_F(StoredTraceLineTest, FollowsTheBarTopsBeneathTheBarsWhileHeld) {
    EXPECT_FALSE(line.held());
    const std::vector<double> left{100.0, 1000.0}, right{1000.0, 10000.0}, levels{-50.004, -35.0};
    QSignalSpy repaints(line.curve(), &vp::Curve::data_changed);
    // Levels are rounded to hundredths of a decibel, so -50.004 becomes -50.0.
    line.hold(vp::StoredTrace::make("Reference", left, right, levels, 8192, 1));
    EXPECT_EQ(line.trace().levels, (std::vector<double>{-50.0, -35.0}));  // kept to 0.01 dB
    EXPECT_EQ(line.trace().layout, 8192);
    // The held curve is inserted just before bars, and holding turns the legend on.
    EXPECT_EQ(model.plotItems(), (QList<QObject*>{peaks, line.curve(), bars}));
    EXPECT_TRUE(model.show_legend());
    EXPECT_EQ(line.curve()->name(), "Reference");
    // Across each bar at its level (fractions from the top), then to the next.
    const std::vector<double> x{0.0, 0.5, 0.5, 1.0}, y{0.5, 0.5, 0.25, 0.25};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(line.curve()->x_array()[i], x[i], 1e-12) << i;
        EXPECT_NEAR(line.curve()->y_array()[i], y[i], 1e-12) << i;
    }

    // Built again only when asked (an axis changed), not per frame.
    EXPECT_EQ(repaints.count(), 1);
    vertical.setRange(-60.0, -40.0);
    line.rebuild();
    EXPECT_EQ(repaints.count(), 2);
    EXPECT_NEAR(line.curve()->y_array()[0], 0.5, 1e-12);
    // With the range set to -60 to -40, -50 stays at 0.5, while -35 lies 5 above the top of a span
    // of 20, giving -0.25.
    EXPECT_NEAR(line.curve()->y_array()[2], -0.25, 1e-12);  // above the range: clipped when drawn

    // A second hold replaces the first in place.
    line.hold(vp::StoredTrace::make("Reference", left, right, std::vector<double>{-20.0, -80.0}, 8192, 1));
    EXPECT_EQ(model.plotItems().count(line.curve()), 1);

    line.clear();
    line.clear();  // nothing held: harmless
    EXPECT_FALSE(line.held());
    EXPECT_EQ(model.plotItems(), (QList<QObject*>{peaks, bars}));
    // Clearing removes the curve and returns the legend to off, as it was set in SetUp.
    EXPECT_FALSE(model.show_legend());

    // Nothing to hold, or edges that do not match the levels: nothing held.
    line.hold(vp::StoredTrace::make("Reference", {}, {}, {}, 8192, 1));
    line.hold(vp::StoredTrace::make("Reference", left, right, std::vector<double>{-50.0}, 8192, 1));
    EXPECT_FALSE(line.held());
    EXPECT_EQ(model.plotItems().size(), 2);
}

TEST(StoredTraceText, KeepsHundredthsOfADecibelAndRejectsAnythingElse) {
    const std::vector<double> levels{-63.27, -300.0, 0.0, 12.5};
    const QString text = vp::StoredTrace::to_text(levels);
    // Each level is written with two decimals, separated by single spaces. Reading rejects the
    // whole text, returning empty, on any token that is unreadable or not finite.
    EXPECT_EQ(text, "-63.27 -300.00 0.00 12.50");
    EXPECT_EQ(vp::StoredTrace::from_text(text), levels);
    for (const char* bad : {"", "-1.5 x", "1,5", "nan 1", "1 inf"})
        EXPECT_TRUE(vp::StoredTrace::from_text(bad).empty()) << bad;
}

TEST(PlotNote, ShowsUntilItsTimeOrTheNextChange) {
    vp::Scope_Data model;
    QSignalSpy changed(&model, &vp::Scope_Data::note_changed);
    model.show_note("Reference cleared: FFT size changed", 50);
    EXPECT_EQ(model.note(), "Reference cleared: FFT size changed");
    // The wait returns on the second emission, when the 50 ms timer clears the note.
    EXPECT_TRUE(changed.wait(5000));
    EXPECT_EQ(model.note(), "");
    model.show_note("again");
    model.clear_note();
    EXPECT_EQ(model.note(), "");
    // The count covers show, the timed clear, the second show and clear_note.
    EXPECT_EQ(changed.count(), 4);
}

}  // namespace
