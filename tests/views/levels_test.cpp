/*
 * Tests the level-meter code: the dB-to-IEC meter scale, LevelData's change-only signals,
 * BallisticPeak's hold-then-fall marker, and Levels_Widget feeding blocks of samples into a
 * LevelViewModel. Each fixture test builds a fresh window, model and widget. It pushes
 * channel-by-frame blocks through handle_new_data, advances the display with canvasUpdate, and
 * reads results back through the model's LevelData and BallisticPeak objects. Where exact numbers
 * are checked, the expected values come from independent recomputation, such as long-double
 * recursions or closed-form powers.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QWidget>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/array2d.h"
#include "core/settingsstore.h"
#include "views/levels/ballisticpeak.h"
#include "views/levels/iec.h"
#include "views/levels/leveldata.h"
#include "views/levels/levelswidget.h"
#include "views/levels/levelviewmodel.h"

using veltrane::Array2D;
using namespace veltrane::views;

namespace {

// Silence and lost input read as minus infinity dB, so comparisons use this value rather than a
// large negative number.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A peak that has just risen or landed carries exactly this decay factor; later squarings move it
// away from this value.
constexpr double kRate = BallisticPeak::PEAK_DECAY_RATE;

// A block of `frames` frames whose row r holds f(r, frame).
template <class F>
Array2D makeBlock(std::size_t rows, std::size_t frames, F f) {
    // Rows are channels and columns are frames, so block(r, k) is sample k of channel r.
    Array2D block(rows, frames);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < frames; ++k)
            block(r, k) = f(r, k);
    return block;
}

// Every sample is equal. A value of 0 gives silence, and a nonzero value gives a step input.
Array2D constantBlock(std::size_t rows, std::size_t frames, double value) {
    return Array2D(rows, frames, value);
}

// Members are built in declaration order, so window and model exist before widget's initializer
// takes their addresses; destruction runs in reverse, removing widget first.
class LevelsFixture : public ::testing::Test {
protected:
    QWidget window;
    LevelViewModel model;
    Levels_Widget widget{&window, &model};
};

}  // namespace

// The scale is linear within each segment. For example, between -70 dB (0) and -60 dB (0.025) the
// slope is 0.0025 per dB, so -65 gives 0.0125 and -69.5 gives 0.00125. Between -20 and 0 dB it is
// 0.5 + 0.025·dB, so -12 gives 0.7. The same slope continues above 0, so 4 dB gives 1.1, and
// anything at or below -70 clamps to 0.
TEST(DbToIec, FollowsThePiecewiseMeterScale) {
    const struct {
        double dB, iec;
    } rows[] = {
        {-kInf, 0.0}, {-300, 0.0},   {-80, 0.0},  {-70, 0.0},   {-65, 0.0125}, {-60, 0.025}, {-55, 0.05},
        {-50, 0.075}, {-45, 0.1125}, {-40, 0.15}, {-35, 0.225}, {-30, 0.3},    {-25, 0.4},   {-20, 0.5},
        {-12, 0.7},   {-10, 0.75},   {-3, 0.925}, {0, 1.0},     {4, 1.1},      {-70.5, 0.0}, {-69.5, 0.00125},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(dB_to_IEC(row.dB), row.iec, 1e-12) << row.dB;
    // NaN passes through instead of clamping to 0.
    EXPECT_TRUE(std::isnan(dB_to_IEC(std::nan(""))));
    // Continuous at every range boundary, approached from below.
    for (double edge : {-60.0, -50.0, -40.0, -30.0, -20.0})
        EXPECT_NEAR(dB_to_IEC(std::nextafter(edge, -kInf)), dB_to_IEC(edge), 1e-12) << edge;
}

// Levels start at -30 dB, which is IEC 0.3. A setter emits only when the value differs from the
// stored one.
TEST(LevelDataTest, SettersEmitOnlyOnChangeAndPositionsFollow) {
    LevelData data;
    EXPECT_EQ(data.level_rms(), -30.0);
    EXPECT_EQ(data.level_max(), -30.0);
    EXPECT_DOUBLE_EQ(data.level_rms_iec(), 0.3);

    QSignalSpy rms(&data, &LevelData::level_rms_changed);
    QSignalSpy max(&data, &LevelData::level_max_changed);
    // Of these three calls, the repeated -10 is no change, which leaves exactly two emissions.
    data.set_level_rms(-10.0);
    data.set_level_rms(-10.0);
    data.set_level_rms(-30.0);
    ASSERT_EQ(rms.count(), 2);
    EXPECT_EQ(rms.at(0).at(0).toDouble(), -10.0);
    EXPECT_EQ(max.count(), 0);

    // Minus infinity is a storable level. Setting it twice emits once, and its meter position is
    // 0.
    data.set_level_max(-kInf);
    data.set_level_max(-kInf);
    EXPECT_EQ(max.count(), 1);
    EXPECT_EQ(data.level_max_iec(), 0.0);

    // The meter positions are readable properties notified with their level.
    data.set_level_max(-20.0);
    // These reads go through the property system by name, so they also check that the IEC
    // positions are declared as properties.
    EXPECT_DOUBLE_EQ(data.property("level_max_iec").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(data.property("level_rms_iec").toDouble(), 0.3);
}

TEST(BallisticPeakTest, HoldsFor32UpdatesThenFallsWithSquaringFactor) {
    BallisticPeak peak;
    EXPECT_EQ(peak.peak_iec(), 0.0);
    QSignalSpy changed(&peak, &BallisticPeak::peak_changed);

    // A rise from 0 to 0.8 sets the peak at once and emits once.
    peak.set_peak_iec(0.8);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 0.8);

    // An equal input is no rise: it counts as a held update.
    peak.set_peak_iec(0.8);
    // Equal and lower inputs alike advance the hold counter; these updates count 2 through
    // PEAK_FALLOFF (32), while the peak stays at 0.8 and nothing is emitted.
    EXPECT_EQ(peak.peak_hold_counter, 1);
    for (int k = 2; k <= BallisticPeak::PEAK_FALLOFF; ++k)
        peak.set_peak_iec(0.1);
    EXPECT_EQ(peak.peak_hold_counter, 32);
    EXPECT_EQ(peak.peak_iec(), 0.8);
    EXPECT_EQ(changed.count(), 1);

    // The k-th fall step multiplies by rate^(2^(k-1)): after k steps the
    // peak is 0.8 * rate^(2^k - 1), a fall of about 0.6 % after 20 steps,
    // 18 % after 25 and 80 % after 28.
    const struct {
        int step;
        double fall;
    } marks[] = {{20, 0.0063}, {25, 0.18}, {28, 0.80}};
    // Each fall step squares the factor, so step k multiplies by rate^(2^(k-1)). The exponents
    // 1+2+…+2^(k-1) sum to 2^k − 1, which is the closed form used next.
    for (int k = 1; k <= 28; ++k) {
        peak.set_peak_iec(0.1);
        const long double expected =
            0.8L * std::pow(static_cast<long double>(kRate), std::ldexp(1.0L, k) - 1);
        // Repeated squaring in double loses about 2^k ulp of the exponent.
        ASSERT_NEAR(peak.peak_iec(), static_cast<double>(expected), 1e-7 * expected) << "step " << k;
        // The hold counter stays pinned at 32 throughout the fall instead of counting on.
        EXPECT_EQ(peak.peak_hold_counter, 32);
        for (const auto& mark : marks)
            if (mark.step == k) {
                EXPECT_NEAR(1.0 - peak.peak_iec() / 0.8, mark.fall, 0.005) << k;
            }
    }
    // One rise plus 28 fall steps gives 29 emissions, so every fall step emits.
    EXPECT_EQ(changed.count(), 29);
    // The next step would fall below the live level, so it lands on it.
    peak.set_peak_iec(0.1);
    // Landing resets both the hold counter and the decay factor, ready for the next rise.
    EXPECT_EQ(peak.peak_iec(), 0.1);
    EXPECT_EQ(peak.peak_hold_counter, 0);
    EXPECT_EQ(peak.peak_decay_factor, kRate);
}

TEST(BallisticPeakTest, RiseDuringFallResetsHoldAndFactor) {
    BallisticPeak peak;
    // With 37 updates, 32 hold and 5 fall, the factor has already been squared, which the
    // assertion below confirms.
    peak.set_peak_iec(0.9);
    for (int k = 0; k < 32 + 5; ++k)
        peak.set_peak_iec(0.0);
    ASSERT_LT(peak.peak_iec(), 0.9);
    ASSERT_NE(peak.peak_decay_factor, kRate);

    // A rise mid-fall takes the new value and restarts hold and decay from scratch.
    peak.set_peak_iec(0.95);
    EXPECT_EQ(peak.peak_iec(), 0.95);
    EXPECT_EQ(peak.peak_hold_counter, 0);
    EXPECT_EQ(peak.peak_decay_factor, kRate);
    for (int k = 0; k < 32; ++k)
        peak.set_peak_iec(0.0);
    EXPECT_EQ(peak.peak_iec(), 0.95);
    // The 33rd low input is the first fall, and it uses the unsquared rate.
    peak.set_peak_iec(0.0);
    EXPECT_DOUBLE_EQ(peak.peak_iec(), 0.95 * kRate);
}

TEST_F(LevelsFixture, SmoothingConstantsMatchTheResponseTimes) {
    // alpha is 1 − 0.35^(1/14401) per sample. alpha2 is 1 − √0.35 ≈ 0.40839, the per-block factor
    // seen in the peak test. The kernel holds 72000 weights, with the newest weight 1 at the back
    // and (1−alpha)^71999 at the front.
    EXPECT_NEAR(widget.alpha, 7.289659466735987e-05, 1e-18);
    ASSERT_EQ(widget.kernel.size(), 72000u);
    EXPECT_EQ(widget.kernel.back(), 1.0);
    EXPECT_NEAR(widget.kernel.front(), std::pow(1.0L - widget.alpha, 71999.0L), 1e-15);
    EXPECT_NEAR(widget.alpha2, 0.4083920216900384, 1e-15);
    // (1 - alpha)^14401 = 0.35: a step reaches 65 % after 14401 samples.
    EXPECT_NEAR(std::pow(1.0L - widget.alpha, 14401.0L), 0.35L, 1e-12);
    // Ten is the tick count between refreshes of the slow copies.
    EXPECT_EQ(Levels_Widget::LEVEL_TEXT_LABEL_STEPS, 10);
}

TEST_F(LevelsFixture, FullScaleSquareAndSineSettle) {
    // Channel 1: a full-scale square wave, channel 2: a full-scale 1 kHz sine.
    std::size_t t = 0;
    // 500 blocks of 512 frames is 256000 samples, which is far beyond the smoothing time. Because
    // t carries across blocks, the waveforms stay continuous.
    for (int b = 0; b < 500; ++b, t += 512) {
        widget.handle_new_data(makeBlock(2, 512, [&](std::size_t r, std::size_t k) {
            const std::size_t n = t + k;
            // Both signals have a 48-sample period. The square wave's mean square is 1, which is 0
            // dB RMS; the sine's is 0.5, which is about -3.01 dB.
            return r == 0 ? ((n / 24) % 2 ? -1.0 : 1.0)
                          : std::sin(2 * std::numbers::pi * double(n % 48) / 48.0);
        }));
    }
    const LevelData* ch1 = model.level_data();
    const LevelData* ch2 = model.level_data_2();
    EXPECT_NEAR(ch1->level_max(), 0.0, 1e-12);
    EXPECT_NEAR(ch1->level_rms(), 0.0, 1e-5);
    EXPECT_NEAR(ch1->level_max_iec(), 1.0, 1e-9);
    EXPECT_NEAR(ch1->level_rms_iec(), 1.0, 1e-6);
    EXPECT_NEAR(ch2->level_max(), 0.0, 1e-9);
    EXPECT_NEAR(ch2->level_rms(), 10 * std::log10(0.5), 0.005);
    EXPECT_NEAR(model.level_data_ballistic()->peak_iec(), 1.0, 1e-9);
    EXPECT_NEAR(model.level_data_ballistic_2()->peak_iec(), 1.0, 1e-9);
}

TEST_F(LevelsFixture, StepReachesSixtyFivePercentAfter14401Samples) {
    // An independent long-double recursion over the same samples.
    const long double a = 1.0L - std::pow(0.35L, 1.0L / 14401.0L);
    // This mirrors old_rms, the smoothed mean square, sample by sample. It is checked with an
    // absolute tolerance.
    long double y = 1e-30L;
    auto feed = [&](const Array2D& block) {
        for (double s : block.row(0))
            y = (1 - a) * y + a * static_cast<long double>(s) * s;
        widget.handle_new_data(block);
    };
    // Some history first, then a step to a mean square of 0.25 over blocks of
    // the capture size and one odd-sized block to land on sample 14401.
    for (int b = 0; b < 20; ++b)
        feed(makeBlock(1, 512, [&](std::size_t, std::size_t k) { return 0.1 * std::sin(0.05 * double(k)); }));
    // This is the mean square reached after 20 blocks of quiet sine history.
    const long double before = y;
    ASSERT_NEAR(widget.old_rms, static_cast<double>(before), 1e-14);
    // 28 × 512 = 14336 samples, plus a 65-sample block, lands exactly on 14401.
    for (int b = 0; b < 28; ++b)
        feed(constantBlock(1, 512, 0.5));
    feed(constantBlock(1, 14401 - 28 * 512, 0.5));

    EXPECT_NEAR(widget.old_rms, static_cast<double>(y), 1e-13);
    // After 14401 samples the history weight is (1−a)^14401 = 0.35, so the result is 0.65 × 0.25 +
    // 0.35 × before.
    EXPECT_NEAR(widget.old_rms, static_cast<double>(0.65L * 0.25L + 0.35L * before), 1e-12);
    // level_rms is 10·log10 of the smoothed mean square, while level_max uses 20·log10 of the
    // amplitude.
    EXPECT_NEAR(model.level_data()->level_rms(), 10 * std::log10(static_cast<double>(y)), 1e-10);
}

TEST_F(LevelsFixture, PeakFallsPerBlockAndMarkerHoldsThenDrops) {
    widget.handle_new_data(constantBlock(1, 512, 1.0));
    EXPECT_EQ(model.level_data()->level_max(), 0.0);
    EXPECT_EQ(model.level_data_ballistic()->peak_iec(), 1.0);

    // Each silent block multiplies the held amplitude by √0.35 ≈ 0.5916, which is a fall of about
    // 4.56 dB per block.
    const double perBlock = 20 * std::log10(std::sqrt(0.35));  // -4.56 dB
    double previous = 0.0;
    // During these 32 silent blocks the live maximum falls steadily while the ballistic marker
    // holds at 1.0.
    for (int b = 1; b <= 32; ++b) {
        widget.handle_new_data(constantBlock(1, 512, 0.0));
        EXPECT_NEAR(model.level_data()->level_max() - previous, perBlock, 1e-9) << b;
        previous = model.level_data()->level_max();
        EXPECT_EQ(model.level_data_ballistic()->peak_iec(), 1.0) << b;
    }
    widget.handle_new_data(constantBlock(1, 512, 0.0));
    // The 33rd silent block is the marker's first fall, 1.0 × kRate.
    EXPECT_EQ(model.level_data_ballistic()->peak_iec(), kRate);
    // Then it falls ever faster until it would pass the live level, and
    // lands on it.
    bool landed = false;
    for (int b = 0; b < 40 && !landed; ++b) {
        widget.handle_new_data(constantBlock(1, 512, 0.0));
        const BallisticPeak* peak = model.level_data_ballistic();
        // A hold counter back at 0 marks the block on which the marker landed.
        if (peak->peak_hold_counter == 0) {
            landed = true;
            const LevelData* ch1 = model.level_data();
            // The marker lands on the IEC position of the larger of the live max and RMS levels.
            EXPECT_EQ(peak->peak_iec(), dB_to_IEC(std::max(ch1->level_max(), ch1->level_rms())));
            EXPECT_LT(peak->peak_iec(), 0.5);
            EXPECT_GT(b, 20);
        }
    }
    EXPECT_TRUE(landed);
}

TEST_F(LevelsFixture, SilenceFallsToMinusInfinityWithoutReadingsBelowTheFloor) {
    widget.handle_new_data(constantBlock(1, 512, 0.5));
    // On the way down, a reading is a level a converter can have, or -inf.
    int blocks = 0;
    // The loop is capped, and it stops as soon as RMS reaches minus infinity.
    for (; blocks < 20000 && model.level_data()->level_rms() != -kInf; ++blocks) {
        widget.handle_new_data(constantBlock(1, 512, 0.0));
        // Every reading on the way down must be minus infinity or at least -200 dB; nothing in
        // between is allowed.
        for (double v : {model.level_data()->level_rms(), model.level_data()->level_max()})
            ASSERT_TRUE(v == -kInf || v >= -200.0) << v << " dB after " << blocks << " blocks";
    }
    // 194 dB at the 0.3 s response: about 13 s of silence, not minutes.
    EXPECT_LT(blocks, 2000);
    // Both levels end at exactly minus infinity, and both meter positions end at 0.
    EXPECT_EQ(model.level_data()->level_rms(), -kInf);
    EXPECT_EQ(model.level_data()->level_max(), -kInf);
    EXPECT_EQ(model.level_data()->level_rms_iec(), 0.0);
    EXPECT_EQ(model.level_data_ballistic()->peak_iec(), 0.0);
}

TEST_F(LevelsFixture, ChannelCountSwitchesOnceEachWayAndKeepsSecondChannel) {
    QSignalSpy spy(&model, &LevelViewModel::two_channels_changed);
    // Channel 2 reads 0.5, which is about -6.02 dB. The first two-row block emits true once.
    widget.handle_new_data(makeBlock(2, 512, [](std::size_t r, std::size_t) { return r == 0 ? 0.1 : 0.5; }));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(model.two_channels());
    EXPECT_NEAR(model.level_data_2()->level_max(), 20 * std::log10(0.5), 1e-12);

    // Further rows are ignored; the flag stays.
    widget.handle_new_data(makeBlock(3, 512, [](std::size_t r, std::size_t) { return r == 2 ? 1.0 : 0.1; }));
    // The third row's full-scale 1.0 goes unread. Channel 2 takes row 1's 0.1, so its max decays
    // from -6.02 dB instead of jumping to 0.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_LT(model.level_data_2()->level_max(), -6.0);

    // A one-row block switches back and emits false.
    widget.handle_new_data(constantBlock(1, 512, 0.1));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(1).at(0).toBool());
    EXPECT_FALSE(widget.two_channels);
    // The second channel keeps its last values while absent.
    const double max2 = model.level_data_2()->level_max();
    const double rms2 = model.level_data_2()->level_rms();
    // The smoothing state for channel 2 is frozen while that channel is absent.
    const double keptRms2 = widget.old_rms_2;
    widget.handle_new_data(constantBlock(1, 512, 0.1));
    EXPECT_EQ(model.level_data_2()->level_max(), max2);
    EXPECT_EQ(model.level_data_2()->level_rms(), rms2);
    EXPECT_EQ(widget.old_rms_2, keptRms2);
}

TEST_F(LevelsFixture, DegenerateBlocksAreHarmless) {
    // An empty block leaves the default -30 dB untouched, and a zero-frame block leaves old_rms
    // and old_max unchanged.
    widget.handle_new_data(Array2D());
    EXPECT_EQ(model.level_data()->level_max(), -30.0);
    widget.handle_new_data(constantBlock(1, 512, 0.5));
    const double rms = widget.old_rms, max = widget.old_max;
    widget.handle_new_data(Array2D(1, 0));
    EXPECT_EQ(widget.old_rms, rms);
    EXPECT_EQ(widget.old_max, max);
}

TEST_F(LevelsFixture, SlowCopiesRefreshOnEveryTenthVisibleTick) {
    widget.handle_new_data(makeBlock(2, 512, [](std::size_t r, std::size_t) { return r == 0 ? 0.5 : 0.25; }));

    // Hidden window: no counting, no refresh.
    QSignalSpy slowRms(model.level_data_slow(), &LevelData::level_rms_changed);
    // With the window hidden, ticks neither advance the counter i nor refresh the slow copies.
    for (int t = 0; t < 25; ++t)
        widget.canvasUpdate();
    EXPECT_EQ(widget.i, 0);
    EXPECT_EQ(slowRms.count(), 0);
    EXPECT_EQ(model.level_data_slow()->level_rms(), -30.0);

    window.show();
    ASSERT_TRUE(window.isVisible());
    std::vector<std::string> order;
    QObject::connect(model.level_data_slow(), &LevelData::level_rms_changed, [&] { order.push_back("rms"); });
    QObject::connect(model.level_data_slow(), &LevelData::level_max_changed, [&] { order.push_back("max"); });
    // Ticks 1 to 9 only count. On the tenth, i wraps to 0 and the slow copies take the live
    // values, emitting RMS before max.
    for (int t = 1; t <= 9; ++t)
        widget.canvasUpdate();
    EXPECT_EQ(widget.i, 9);
    EXPECT_TRUE(order.empty());
    widget.canvasUpdate();
    EXPECT_EQ(widget.i, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"rms", "max"}));
    EXPECT_EQ(model.level_data_slow()->level_rms(), model.level_data()->level_rms());
    EXPECT_EQ(model.level_data_slow()->level_max(), model.level_data()->level_max());
    EXPECT_EQ(model.level_data_slow_2()->level_max(), model.level_data_2()->level_max());

    // The next refresh is ten ticks later, and one channel leaves the second
    // slow copy alone.
    widget.handle_new_data(constantBlock(1, 512, 0.9));
    // A one-channel block comes next, so the second slow copy must keep this value through the
    // refresh.
    const double slow2 = model.level_data_slow_2()->level_max();
    for (int t = 1; t <= 9; ++t)
        widget.canvasUpdate();
    // After nine ticks the slow copy still lags the new live level.
    EXPECT_NE(model.level_data_slow()->level_max(), model.level_data()->level_max());
    widget.canvasUpdate();
    EXPECT_EQ(model.level_data_slow()->level_max(), model.level_data()->level_max());
    EXPECT_EQ(model.level_data_slow_2()->level_max(), slow2);
    window.hide();
}

TEST_F(LevelsFixture, SettingsDialogSaysThereIsNothingToSet) {
    QDialog* dialog = widget.settings_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(widget.parent(), &window);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowTitle(), "Levels settings");
    auto* form = dialog->findChild<QFormLayout*>();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->rowCount(), 1);
    auto* label = dialog->findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "No settings for the levels.");

    veltrane::RememberedSettings settings;
    settings.setValue("other", 1);
    // Saving and restoring write no keys of their own, so only "other" remains.
    widget.saveState(settings);
    widget.restoreState(settings);
    EXPECT_EQ(settings.allKeys(), QStringList{"other"});

    window.show();
    // Calling the settings slot shows the dialog the widget built.
    widget.settings_called(false);
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
    window.hide();
}

TEST_F(LevelsFixture, LostInputShowsNoSignalUntilBlocksReturn) {
    window.show();
    QSignalSpy lost(&model, &LevelViewModel::input_lost_changed);
    widget.handle_new_data(constantBlock(2, 512, 0.5));
    // One refresh cycle puts about -6.02 dB into the slow copy, so the drop to minus infinity on
    // loss can be seen.
    for (int t = 0; t < Levels_Widget::LEVEL_TEXT_LABEL_STEPS; ++t)
        widget.canvasUpdate();
    ASSERT_GT(model.level_data_slow()->level_max(), -7.0);

    // Losing input forces all four LevelData objects to minus infinity and both ballistic markers
    // to 0.
    widget.set_input_lost(true);
    EXPECT_TRUE(model.input_lost());
    for (LevelData* level :
         {model.level_data(), model.level_data_2(), model.level_data_slow(), model.level_data_slow_2()}) {
        EXPECT_EQ(level->level_rms(), -kInf);
        EXPECT_EQ(level->level_max(), -kInf);
    }
    EXPECT_EQ(model.level_data_ballistic()->peak_iec(), 0.0);
    EXPECT_EQ(model.level_data_ballistic_2()->peak_iec(), 0.0);

    widget.set_input_lost(false);
    widget.handle_new_data(constantBlock(2, 512, 0.5));
    // The next block's max reads straight at -6.02 dB; it does not climb back up from minus
    // infinity.
    EXPECT_NEAR(model.level_data()->level_max(), 20 * std::log10(0.5), 1e-9);
    EXPECT_FALSE(model.input_lost());
    // One emission is counted for setting the loss and one for clearing it.
    EXPECT_EQ(lost.count(), 2);
}
