/*
 * Exercises the plotting axis pieces: CoordinateTransform maps plot values to screen positions
 * under linear, logarithmic and mel scales, ScaleDivision picks and labels major and minor ticks
 * for a range, and Axis owns one of each as children and forwards its scale and range to both.
 * Each division case sets the scale before the range, and the expectations read ticks back through
 * the helpers below.
 */
#include "plotting/axis.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "plotting/coordinatetransform.h"
#include "plotting/scaledivision.h"
#include "scales/scalelist.h"

namespace vp = veltrane::plotting;
namespace vs = veltrane::scales;

namespace {

// Label text of each major tick in order, the form every label expectation compares against.
QStringList labels(const vp::ScaleDivision& d) {
    QStringList out;
    for (const vp::Tick* t : d.majorTickObjects())
        out << t->value();
    return out;
}

// Mel value in long double, the reference the mel transform must match to within 1e-13.
long double mel(long double f) {
    return 2595.0L * std::log10(1.0L + f / 700.0L);
}

}  // namespace

TEST(CoordinateTransform, LinearAndReversed) {
    // The arguments read as low and high plot bounds, screen length, then the low and high
    // borders, so with no borders 5 on 0..10 lands at 5 / 10 = 0.5.
    vp::CoordinateTransform t(0, 10, 1, 0, 0);
    EXPECT_DOUBLE_EQ(t.toScreen(5), 0.5);
    EXPECT_DOUBLE_EQ(t.toPlot(0.25), 2.5);

    // A reversed range flips the mapping: 2.5 on 10..0 lands at 1 - 0.25 = 0.75.
    t.setRange(10, 0);
    EXPECT_DOUBLE_EQ(t.toScreen(10), 0.0);
    EXPECT_DOUBLE_EQ(t.toScreen(0), 1.0);
    EXPECT_DOUBLE_EQ(t.toScreen(2.5), 0.75);
    EXPECT_DOUBLE_EQ(t.toPlot(0.75), 2.5);

    // The borders shrink the usable span to 100 - 10 - 20 = 70, so -1 maps to 10, 1 to 10 + 70 =
    // 80, and screen 45 is half-way, back to 0.
    vp::CoordinateTransform bordered(-1, 1, 100, 10, 20);
    EXPECT_DOUBLE_EQ(bordered.toScreen(-1), 10.0);
    EXPECT_DOUBLE_EQ(bordered.toScreen(1), 80.0);
    EXPECT_DOUBLE_EQ(bordered.toPlot(45), 0.0);
}

TEST(CoordinateTransform, Logarithmic) {
    // On a logarithmic scale the position is log10(x / 20) / 3, since 20000 / 20 spans three
    // decades; the geometric mean sqrt(400000) therefore sits at 0.5.
    vp::CoordinateTransform t(20, 20000, 1, 0, 0);
    t.setScale(vs::Logarithmic);
    EXPECT_NEAR(t.toScreen(20), 0.0, 1e-15);
    EXPECT_NEAR(t.toScreen(20000), 1.0, 1e-15);
    EXPECT_NEAR(t.toScreen(std::sqrt(20.0 * 20000.0)), 0.5, 1e-15);
    // Zero and negative values are clipped to 1e-20 before the logarithm, so both land near -7.1,
    // while NaN passes through as NaN.
    EXPECT_NEAR(t.toScreen(0), std::log10(1e-20L / 20.0L) / 3.0L, 1e-12);
    EXPECT_NEAR(t.toScreen(-5), t.toScreen(0), 1e-15);
    EXPECT_TRUE(std::isnan(t.toScreen(std::nan(""))));
    EXPECT_NEAR(t.toPlot(1), 20000.0, 1e-9);

    // The clipped minimum serves both directions.
    t.setRange(0, 1000);
    // With a lower bound of 0 clipped to 1e-20, the round trip must hold to a relative 1e-12, even
    // for 1e-20 itself.
    for (double x : {1e-20, 1e-5, 1.0, 440.0, 1000.0})
        EXPECT_NEAR(t.toPlot(t.toScreen(x)), x, x * 1e-12) << x;

    // Array form matches element by element.
    const std::vector<double> xs{1e-3, 20.0, 900.0};
    // The span overload must give bit-for-bit the same positions as the scalar call.
    const auto screen = t.toScreen(std::span<const double>(xs));
    for (std::size_t i = 0; i < xs.size(); ++i)
        EXPECT_DOUBLE_EQ(screen[i], t.toScreen(xs[i]));
}

TEST(CoordinateTransform, MelAgainstLongDouble) {
    vp::CoordinateTransform t(20, 20000, 1, 0, 0);
    t.setScale(vs::Mel);
    for (double x : {20.0, 100.0, 700.0, 5000.0, 20000.0}) {
        // Expected position is the mel distance from the low bound divided by the mel width of the
        // range.
        const long double expected = (mel(x) - mel(20)) / (mel(20000) - mel(20));
        EXPECT_NEAR(t.toScreen(x), static_cast<double>(expected), 1e-13) << x;
        EXPECT_NEAR(t.toPlot(t.toScreen(x)), x, x * 1e-12) << x;
    }
}

TEST(CoordinateTransform, DegenerateRangesNeverDivideByZero) {
    // A zero-width range puts every value at the low border, 7, in both scalar and array forms,
    // rather than dividing by zero.
    vp::CoordinateTransform flat(3, 3, 50, 7, 0);
    for (double x : {-1.0, 3.0, 1e9})
        EXPECT_EQ(flat.toScreen(x), 7.0);
    const std::vector<double> xs{1, 2};
    for (double s : flat.toScreen(std::span<const double>(xs)))
        EXPECT_EQ(s, 7.0);

    // Both bounds at or below 1e-20 are empty by the clipped test.
    vp::CoordinateTransform tiny(-5, 1e-21, 1, 0, 0);
    tiny.setScale(vs::Logarithmic);
    // Both clipped bounds coincide, so the range is flat and 1.0 maps to the low border, 0.
    EXPECT_EQ(tiny.toScreen(1.0), 0.0);

    // Borders 4 and 6 use up the whole length 10, so toPlot gives the low bound 2 on either scale.
    vp::CoordinateTransform noScreen(2, 8, 10, 4, 6);
    EXPECT_EQ(noScreen.toPlot(3.0), 2.0);
    noScreen.setScale(vs::Logarithmic);
    EXPECT_EQ(noScreen.toPlot(3.0), 2.0);
}

TEST(ScaleDivision, LabelsAndPositions) {
    // The default division over -1..1 steps 0.2, giving 11 labels with one decimal at logical
    // positions 0, 0.1, ... 1.
    vp::ScaleDivision d(-1.0, 1.0);
    EXPECT_EQ(labels(d), QStringList({"-1.0", "-0.8", "-0.6", "-0.4", "-0.2", "0.0", "0.2", "0.4", "0.6",
                                      "0.8", "1.0"}));
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(d.majorTickObjects()[i]->logicalValue(), 0.1 * i, 1e-12);
    // Minor ticks accumulate their step; the last lands a hair past 1.0 and is
    // dropped, where the major tick marks the place anyway.
    EXPECT_EQ(d.minorTickObjects().size(), 40);

    struct {
        const veltrane::scales::FrequencyScale* scale;
        double min, max;
        QStringList expected;
    } const cases[] = {
        {&vs::Linear, 0, 22000, {"0", "5000", "10000", "15000", "20000"}},
        {&vs::Linear, 0.1, 0.2, {"0.10", "0.12", "0.14", "0.16", "0.18", "0.20"}},
        {&vs::Logarithmic, 20, 20000, {"100", "1000", "10000"}},
        {&vs::Linear, 5, 5, {"5"}},
        {&vs::Linear,
         -0.3,
         0.3,
         {"-0.25", "-0.20", "-0.15", "-0.10", "-0.05", "0.00", "0.05", "0.10", "0.15", "0.20", "0.25",
          "0.30"}},
    };
    for (const auto& c : cases) {
        d.setScale(*c.scale);
        d.setRange(c.min, c.max);
        EXPECT_EQ(labels(d), c.expected) << c.min << ".." << c.max;
    }
    d.setScale(vs::Logarithmic);
    d.setRange(20, 20000);
    ASSERT_EQ(d.majorTickObjects().size(), 3);
    // The second major tick is 1000, at log10(1000 / 20) / 3 = log10(50) / 3 on the 20..20000
    // decades; the first minor tick sits at 20 Hz, position 0.
    EXPECT_NEAR(d.majorTickObjects()[1]->logicalValue(), std::log10(50.0L) / 3.0L, 1e-12);
    EXPECT_NEAR(d.minorTickObjects()[0]->logicalValue(), 0.0, 1e-12);
}

TEST(ScaleDivision, ZeroNeverReadsNegative) {
    // Ticks accumulate rounding, so a tick meant to be zero may land a hair
    // below it; its label must still read as plain zero.
    vp::ScaleDivision d;
    // Matches "-0", "-0." and "-0" followed only by zeros, each a negative zero in print.
    const QRegularExpression negativeZero("^-0(\\.0*)?$");
    for (int k = 1; k <= 30; ++k) {
        for (double offset : {0.0, 0.013, 0.1}) {
            // Ranges from -0.07 to 0.05 up to -2.2 to 1.5, with offsets so zero falls at varied
            // points in the tick sequence.
            d.setRange(-0.07 * k - offset, 0.05 * k);
            for (const QString& label : labels(d))
                EXPECT_FALSE(negativeZero.match(label).hasMatch()) << label.toStdString();
        }
    }
}

TEST(ScaleDivision, FixedFormatRoundsTheExactValue) {
    // 0.125 is exact: a true tie, to even; 0.15 is stored below 0.15.
    EXPECT_EQ(vp::ScaleDivision::formatFixed(0.125, 2), "0.12");
    EXPECT_EQ(vp::ScaleDivision::formatFixed(0.15, 1), "0.1");
    // 2.675 is stored just below 2.675, so it rounds down to 2.67.
    EXPECT_EQ(vp::ScaleDivision::formatFixed(2.675, 2), "2.67");
    // Values that round to zero print without a minus sign, while -0.06 keeps its sign as -0.1.
    EXPECT_EQ(vp::ScaleDivision::formatFixed(-5.551115123125783e-17, 1), "0.0");
    EXPECT_EQ(vp::ScaleDivision::formatFixed(-0.04, 1), "0.0");
    EXPECT_EQ(vp::ScaleDivision::formatFixed(-0.06, 1), "-0.1");
    // Large whole values print every digit, with no exponent.
    EXPECT_EQ(vp::ScaleDivision::formatFixed(1e22, 0), "10000000000000000000000");
}

TEST(ScaleDivision, EmptyResultStillNotifiesAndOldTicksAreReleasedLater) {
    vp::ScaleDivision d(20, 20000);
    d.setScale(vs::Logarithmic);
    QPointer<vp::Tick> oldMajor = d.majorTickObjects().first();
    QPointer<vp::Tick> oldMinor = d.minorTickObjects().first();

    QSignalSpy major(&d, &vp::ScaleDivision::logical_major_ticks_changed);
    QSignalSpy minor(&d, &vp::ScaleDivision::logical_minor_ticks_changed);
    // On a logarithmic scale 20..90 holds no tick, yet each list still signals its change once.
    d.setRange(20, 90);
    EXPECT_EQ(major.count(), 1);
    EXPECT_EQ(minor.count(), 1);
    EXPECT_TRUE(d.majorTicks().empty());
    EXPECT_TRUE(d.minorTicks().empty());
    EXPECT_TRUE(d.majorTickObjects().isEmpty());
    EXPECT_TRUE(d.minorTickObjects().isEmpty());

    // Views that still hold the old ticks while they rebuild stay safe.
    EXPECT_FALSE(oldMajor.isNull());
    // The old Tick objects survive until deferred deletions run, so the division releases them
    // with deleteLater rather than at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldMajor.isNull());
    EXPECT_TRUE(oldMinor.isNull());
}

TEST(Axis, DefaultsAndForwarding) {
    vp::Axis axis;
    EXPECT_EQ(axis.name(), "Axis Name");
    // The default tracker text is the shortest form that reads back to the same double, hence
    // 0.30000000000000004 for 0.1 + 0.2.
    EXPECT_EQ(axis.formatTracker(0.5), "0.5");
    EXPECT_EQ(axis.formatTracker(1e-20), "1e-20");
    EXPECT_EQ(axis.formatTracker(0.1 + 0.2), "0.30000000000000004");
    EXPECT_FALSE(axis.show_minor_grid_lines());
    EXPECT_EQ(axis.scale_division()->parent(), &axis);
    EXPECT_EQ(axis.coordinate_transform()->parent(), &axis);
    EXPECT_EQ(axis.scale_division()->majorTicks().size(), 11u);
    // The default -1..1 range puts 0 half-way across the screen.
    EXPECT_DOUBLE_EQ(axis.coordinate_transform()->toScreen(0.0), 0.5);

    QSignalSpy names(&axis, &vp::Axis::name_changed);
    axis.setName("Frequency (Hz)");
    // Setting the same name again emits nothing.
    axis.setName("Frequency (Hz)");
    ASSERT_EQ(names.count(), 1);
    EXPECT_EQ(names.at(0).at(0).toString(), "Frequency (Hz)");

    axis.setScale(vs::Logarithmic);
    axis.setRange(20, 20000);
    EXPECT_EQ(&axis.coordinate_transform()->scale(), &vs::Logarithmic);
    EXPECT_EQ(&axis.scale_division()->scale(), &vs::Logarithmic);
    // 2000 Hz lies two decades above 20 Hz, so it maps to 2 / 3.
    EXPECT_NEAR(axis.coordinate_transform()->toScreen(2000), 2.0 / 3.0, 1e-12);
    EXPECT_EQ(axis.scale_division()->majorTicks(), (std::vector<double>{100, 1000, 10000}));

    axis.setTrackerFormatter([](double v) { return QString::asprintf("%.1f dB", v); });
    EXPECT_EQ(axis.formatTracker(-3.24), "-3.2 dB");
}

TEST(Axis, LabelOffsetRelabelsWithoutMovingTheRange) {
    // A calibration of +93.7 dB on a -100..0 dB FS axis: round labels in
    // dB SPL, placed where those levels fall in dB FS.
    vp::Axis axis;
    axis.setRange(-100.0, 0.0);
    // Labels become value plus offset, while tick positions stay in the axis's own units: label 20
    // sits at -73.7, logical (-73.7 + 100) / 100 = 0.263.
    axis.setLabelOffset(93.7);
    const auto* d = axis.scale_division();
    ASSERT_FALSE(d->majorTickObjects().isEmpty());
    for (int i = 0; i < d->majorTickObjects().size(); ++i) {
        const double label = d->majorTickObjects()[i]->value().toDouble();
        EXPECT_NEAR(std::fmod(label, 10.0), 0.0, 1e-9) << label;
        EXPECT_NEAR(d->majorTicks()[static_cast<std::size_t>(i)], label - 93.7, 1e-9);
        EXPECT_NEAR(d->majorTickObjects()[i]->logicalValue(), (label - 93.7 + 100.0) / 100.0, 1e-9);
    }
    EXPECT_EQ(labels(*d).first(), "0");
    // The labelled span is -6.3..93.7, whose round steps of 20 run from 0 to 80.
    EXPECT_EQ(labels(*d), QStringList({"0", "20", "40", "60", "80"}));
    // The tracker adds the offset too: -20 reads 73.7.
    EXPECT_EQ(axis.formatTracker(-20.0), "73.7");
    axis.setLabelOffset(0.0);
    EXPECT_EQ(labels(*d).first(), "-100");
}
