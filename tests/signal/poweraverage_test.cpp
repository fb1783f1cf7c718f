#include <gtest/gtest.h>

#include <vector>

#include "signal/poweraverage.h"

namespace vs = veltrane::signal;
using Mode = vs::PowerAverage::Mode;

namespace {

double average_of(Mode mode, int count, const std::vector<double>& sequence) {
    vs::PowerAverage average;
    average.configure(1, mode, count);
    for (double v : sequence)
        average.add(std::vector<double>{v});
    std::vector<double> out(1, -1.0);
    average.read(out);
    return out[0];
}

// One bin through each mode: the expected values by hand.
TEST(PowerAverage, EachModeAveragesAsDefined) {
    struct Case {
        Mode mode;
        int count;
        std::vector<double> sequence;
        double expected;
    };
    const Case cases[] = {
        {Mode::Linear, 3, {1, 2, 3, 4, 5}, 4.0},                   // the last three only
        {Mode::Linear, 3, {6}, 6.0},                               // before the ring fills: what it has
        {Mode::Linear, 4, {}, 0.0},                                // nothing yet
        {Mode::Infinite, 3, {1, 2, 3, 4, 5}, 3.0},                 // all of them
        {Mode::MaxHold, 3, {1, 5, 2, 0}, 5.0},                     // the maximum stays
        {Mode::Exponential, 3, {1, 2, 3}, 0.0},                    // the callers' own mode: ignored
        {Mode::Linear, 1, {1, 2, 3}, 2.5},                         // count clamped to 2
        {Mode::Linear, 1000, std::vector<double>(300, 2.0), 2.0},  // clamped to 256
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.mode) << " count " << c.count << " of " << c.sequence.size());
        EXPECT_DOUBLE_EQ(average_of(c.mode, c.count, c.sequence), c.expected);
    }
}

// A loud spectrum that leaves the ring leaves nothing behind: the quiet
// ones after it read exactly, not as the residue of a running sum.
TEST(PowerAverage, ALoudSpectrumLeavesNoResidue) {
    std::vector<double> sequence{1e12, 3e-9, 1e-9};
    for (int i = 0; i < 7; ++i)
        sequence.push_back(1e-9);
    EXPECT_NEAR(average_of(Mode::Linear, 4, sequence), 1e-9, 1e-21);
}

TEST(PowerAverage, ResetForgetsAndCounts) {
    vs::PowerAverage average;
    average.configure(2, Mode::Infinite, 8);
    average.add(std::vector<double>{4.0, 8.0});
    average.add(std::vector<double>{2.0, 2.0});
    EXPECT_EQ(average.averaged(), 2u);
    std::vector<double> out(2);
    average.read(out);
    EXPECT_EQ(out, (std::vector<double>{3.0, 5.0}));
    average.reset();
    EXPECT_EQ(average.averaged(), 0u);
    average.read(out);
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0}));
    // A spectrum of another size is not one of these.
    average.add(std::vector<double>{1.0});
    EXPECT_EQ(average.averaged(), 0u);
}

}  // namespace
