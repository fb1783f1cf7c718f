/*
 * Checks the resampling stages behind the displays: Frequency_Resampler maps the rows of each
 * column (one spectrum) from source bin frequencies onto evenly spaced targets in a scale's space,
 * Online_Linear_2D_resampler interpolates between successive columns in time at a ratio, and
 * resample rescales a whole sequence to a new length. Data moves between them as Array2D values
 * whose rows are bins and whose columns are time steps. Transform_Pipeline feeds one stage's
 * output into the next, in the order given.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signal/frequencyresampler.h"
#include "signal/onlinelinear2dresampler.h"
#include "signal/resample.h"
#include "signal/transformpipeline.h"
#include "testutil.h"

namespace veltrane::signal {
namespace {

// Identity scale: targets come out evenly spaced in Hz. ticks gives nothing.
class TestLinear final : public scales::FrequencyScale {
public:
    const std::string& name() const override { return m_name; }
    double transform(double f) const override { return f; }
    double inverse(double v) const override { return v; }
    std::pair<std::vector<double>, std::vector<double>> ticks(double, double) const override { return {}; }

private:
    std::string m_name = "Linear";
};

// Base-10 log scale: evenly spaced targets in log space fall on equal ratios, so 10 ... 10000 in
// four targets gives the decades 10, 100, 1000 and 10000.
class TestLog final : public scales::FrequencyScale {
public:
    const std::string& name() const override { return m_name; }
    double transform(double f) const override { return std::log10(f); }
    double inverse(double v) const override { return std::pow(10.0, v); }
    std::pair<std::vector<double>, std::vector<double>> ticks(double, double) const override { return {}; }

private:
    std::string m_name = "Logarithmic";
};

// Built once at namespace scope, so they outlive every resampler made in these tests.
const TestLinear kLinear;
const TestLog kLog;

// One spectrum as a single time column: row i holds v[i].
Array2D column(std::vector<double> v) {
    Array2D a(v.size(), 1);
    for (std::size_t i = 0; i < v.size(); ++i)
        a(i, 0) = v[i];
    return a;
}

// --- Frequency_Resampler

TEST(FrequencyResampler, NewResamplerMapsEverythingOnto20Hz) {
    Frequency_Resampler r(kLinear);
    ASSERT_EQ(r.xscaled(), std::vector<double>{20.0});
    const Array2D out = r.push(column({-3.5}).view());
    ASSERT_EQ(out.rows(), 1u);
    EXPECT_EQ(out(0, 0), -3.5);  // above the only source frequency: its value
}

TEST(FrequencyResampler, LinearTargetsAndInterpolation) {
    test::LogCapture log;
    Frequency_Resampler r(kLinear);
    // Three targets over 0 ... 24000 Hz, a step of 24000 / (3 - 1) = 12000.
    r.setnsamples(3);
    r.setfreqrange(0.0, 24000.0);
    EXPECT_EQ(r.xscaled(), (std::vector<double>{0.0, 12000.0, 24000.0}));
    EXPECT_EQ(log.count("nsamples changed, now: 3"), 1);
    EXPECT_EQ(log.count("freq range changed 0.000000 24000.000000"), 1);
    // Setting the same count again adds no log line: the setter logs only a change.
    r.setnsamples(3);
    EXPECT_EQ(log.count("nsamples changed, now: 3"), 1);

    // Source bins at 0, 10000, 20000 Hz; two columns.
    r.setfreq({0.0, 10000.0, 20000.0});
    Array2D data(3, 2);
    data(0, 0) = 1.0, data(1, 0) = 3.0, data(2, 0) = 7.0;
    data(0, 1) = -1.0, data(1, 1) = 0.0, data(2, 1) = 5.0;
    // The 12000 Hz target lies between the sources at 10000 and 20000 Hz, 0.2 of the way along, so
    // column 0 gives 3 + 0.2 * (7 - 3) = 3.8 and column 1 gives 0 + 0.2 * 5 = 1.0.
    const Array2D out = r.push(data.view());
    ASSERT_EQ(out.rows(), 3u);
    ASSERT_EQ(out.cols(), 2u);
    EXPECT_EQ(out(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(out(1, 0), 3.0 + 0.2 * 4.0);
    EXPECT_EQ(out(2, 0), 7.0);  // beyond the last source: last value
    EXPECT_EQ(out(0, 1), -1.0);
    EXPECT_DOUBLE_EQ(out(1, 1), 1.0);
    EXPECT_EQ(out(2, 1), 5.0);

    // Wrong row count is refused, not read out of bounds.
    EXPECT_THROW(r.push(Array2D(2, 1).view()), std::exception);
}

TEST(FrequencyResampler, ScaleChangeRecomputesTargetsAndLogsOnce) {
    test::LogCapture log;
    Frequency_Resampler r(kLinear);
    r.setfreqrange(10.0, 10000.0);
    r.setnsamples(4);
    r.setfreqscale(kLog);
    // Passing the same scale a second time logs nothing more.
    r.setfreqscale(kLog);
    EXPECT_EQ(log.count("freq scale changed to Logarithmic"), 1);
    const std::vector<double> want{10.0, 100.0, 1000.0, 10000.0};
    ASSERT_EQ(r.xscaled().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(r.xscaled()[i], want[i], want[i] * 1e-12);

    // Zero rows is a valid screen size.
    r.setnsamples(0);
    // Two source bins to match the two input rows; with no targets the output has no rows whatever
    // the column count.
    r.setfreq({0.0, 1.0});
    EXPECT_EQ(r.push(Array2D(2, 3).view()).rows(), 0u);
}

// --- Online_Linear_2D_resampler

// Columns 1, 2, 3, ... (value = column number), pushed one at a time.
std::vector<std::vector<double>> run(Online_Linear_2D_resampler& r, int columns) {
    // Collects the output columns each single push produces, which may be none or several. Row 1
    // is always the negation of row 0, so both rows must be interpolated with the same weights.
    std::vector<std::vector<double>> produced;
    for (int j = 1; j <= columns; ++j) {
        const Array2D out = r.push(column({double(j), -double(j)}).view());
        std::vector<double> vals;
        for (std::size_t c = 0; c < out.cols(); ++c) {
            EXPECT_EQ(out(1, c), -out(0, c));
            vals.push_back(out(0, c));
        }
        produced.push_back(vals);
        EXPECT_GE(r.processable(1), 0);
    }
    return produced;
}

TEST(OnlineResampler, TimeResamplingCases) {
    struct Case {
        Fraction L, M;
        std::vector<std::vector<double>> expected;  // outputs after each input column 1..6
    };
    // The ratio is L / M. At 1 the output runs one column behind, at 2 one column comes out per
    // two inputs, and at 1/2 two come out per input, the first at 0.5, halfway from the zero state
    // before column 1.
    const Case cases[] = {
        {1, 1, {{}, {1}, {2}, {3}, {4}, {5}}},
        {2, 1, {{}, {}, {2}, {}, {4}, {}}},
        {1, 2, {{0.5}, {1, 1.5}, {2, 2.5}, {3, 3.5}, {4, 4.5}, {5, 5.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.L / c.M).to_string());
        Online_Linear_2D_resampler r(c.L, c.M, 2);
        const auto got = run(r, 6);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t j = 0; j < got.size(); ++j) {
            ASSERT_EQ(got[j].size(), c.expected[j].size()) << "column " << j + 1;
            for (std::size_t k = 0; k < got[j].size(); ++k)
                EXPECT_DOUBLE_EQ(got[j][k], c.expected[j][k]);
        }
    }
}

TEST(OnlineResampler, BatchesGiveTheSameColumnsAsSingleColumns) {
    const Fraction L = 7, M = 3;
    Online_Linear_2D_resampler single(L, M, 1), batch(L, M, 1);
    std::vector<double> one;
    for (int j = 1; j <= 40; ++j) {
        const Array2D out = single.push(column({std::sin(0.3 * j)}).view());
        for (std::size_t c = 0; c < out.cols(); ++c)
            one.push_back(out(0, c));
    }
    Array2D all(1, 40);
    for (int j = 1; j <= 40; ++j)
        all(0, j - 1) = std::sin(0.3 * j);
    // processable predicts how many columns the next push of that width will give.
    const int p = batch.processable(40);
    const Array2D out = batch.push(all.view());
    EXPECT_EQ(static_cast<int>(out.cols()), p);
    ASSERT_EQ(out.cols(), one.size());
    for (std::size_t c = 0; c < one.size(); ++c)
        EXPECT_DOUBLE_EQ(out(0, c), one[c]);
}

TEST(OnlineResampler, ProcessableNeverNegativeAndEveryColumnIsReal) {
    // Batches of random width of a constant: after the first column every
    // output must be that constant. A count computed ahead of the rounded
    // running positions can be off by one; the output must then hold the
    // columns actually produced (no zero-filled or dropped column).
    std::mt19937 gen(1);
    std::uniform_int_distribution<int> cols(0, 9);
    for (Fraction ratio : {Fraction(1, 10), Fraction(1, 3), Fraction(77, 100), Fraction(1), Fraction(3, 2),
                           Fraction(2), Fraction(93, 10)}) {
        SCOPED_TRACE(ratio.to_string());
        // Three rows per column; the constant is checked in the last of them.
        Online_Linear_2D_resampler r(ratio, 1, 3);
        EXPECT_GE(r.processable(1), 0);
        bool primed = false;
        for (int i = 0; i < 200; ++i) {
            const int m = cols(gen);
            const int p = r.processable(m);
            const Array2D out = r.push(Array2D(3, static_cast<std::size_t>(m), 1.0).view());
            // The prediction may miss by one against the rounded running positions; the columns
            // returned are what counts.
            EXPECT_LE(std::abs(static_cast<int>(out.cols()) - std::max(p, 0)), 1);
            if (primed) {
                for (std::size_t c = 0; c < out.cols(); ++c)
                    ASSERT_NEAR(out(2, c), 1.0, 1e-9) << "push " << i;
            }
            // Outputs before the first nonempty push may blend with the zero starting state, so
            // the constant is only required after it.
            primed = primed || m > 0;
            EXPECT_GE(r.processable(1), 0);
        }
        // A new ratio restarts the position from zero.
        r.set_ratio(ratio * 2, 1);
        EXPECT_EQ(r.orig_index(), 0.0);
        EXPECT_GE(r.processable(1), 0);
    }
}

TEST(OnlineResampler, RatioAndHeightChanges) {
    Online_Linear_2D_resampler r(1, 1, 2);
    run(r, 3);
    EXPECT_EQ(r.orig_index(), 3.0);
    r.set_ratio(1, 1);  // same pair: nothing restarts
    EXPECT_EQ(r.orig_index(), 3.0);
    r.set_ratio(2, 1);
    EXPECT_EQ(r.orig_index(), 0.0);
    EXPECT_EQ(r.resampled_index(), 0.0);
    EXPECT_EQ(r.resampling_ratio(), 2.0);
    EXPECT_THROW(r.set_ratio(0, 1), std::exception);
    EXPECT_THROW(r.set_ratio(1, -2), std::exception);
    // Pixel and spectrum rates as the spectrogram passes them: equal values
    // built differently are the same pair.
    r.set_ratio(Fraction(48000, 2048), Fraction(800, 10));
    run(r, 2);
    const double kept = r.orig_index();
    r.set_ratio(Fraction(24000, 1024), Fraction(80));
    EXPECT_EQ(r.orig_index(), kept);

    // A constant column survives a height change as a constant.
    Online_Linear_2D_resampler h(1, 1, 4);
    h.push(Array2D(4, 1, 0.25).view());
    // The stored last column is resampled to the new height and the time position restarts.
    h.set_height(7);
    ASSERT_EQ(h.old_data().size(), 7u);
    for (double v : h.old_data())
        EXPECT_NEAR(v, 0.25, 1e-15);
    EXPECT_EQ(h.orig_index(), 0.0);
}

// --- resample

TEST(Resample, SameLengthIsIdentityAndConstantsStayConstant) {
    std::mt19937 gen(2);
    std::uniform_real_distribution<double> d(-1, 1);
    for (std::size_t n : {1u, 2u, 7u, 64u, 101u}) {
        std::vector<double> x(n);
        for (auto& v : x)
            v = d(gen);
        // Asking for the input's own length must give the input back.
        const auto y = resample(x, n);
        ASSERT_EQ(y.size(), n);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(y[i], x[i], 1e-14);
    }
    const std::vector<double> c(10, -0.75);
    // Lengths shorter, equal and longer than the input, down to zero, all keep a constant.
    for (std::size_t num : {0u, 1u, 2u, 3u, 9u, 10u, 11u, 64u, 333u}) {
        const auto y = resample(c, num);
        ASSERT_EQ(y.size(), num);
        for (double v : y)
            EXPECT_NEAR(v, -0.75, 1e-14) << num;
    }
    // An empty input gives zeros of the requested length.
    EXPECT_EQ(resample(std::vector<double>{}, 3), std::vector<double>(3, 0.0));
}

// Three cycles over 16 samples is below half the sample count, so the signal is band-limited and
// rescaling to 40 samples lands exactly on the cosine at the new spacing.
TEST(Resample, BandLimitedSignalIsSampledAtTheNewPositions) {
    // A cosine of 3 cycles over 16 samples, upsampled to 40: outputs are at
    // multiples of 16/40 input spacings.
    std::vector<double> x(16);
    for (std::size_t i = 0; i < 16; ++i)
        x[i] = std::cos(2 * std::numbers::pi * 3 * i / 16.0);
    const auto y = resample(x, 40);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_NEAR(y[i], std::cos(2 * std::numbers::pi * 3 * i / 40.0), 1e-13);

    // Along the first axis of a 2-D array, per column.
    Array2D a(16, 2);
    for (std::size_t i = 0; i < 16; ++i)
        a(i, 0) = x[i], a(i, 1) = 2.0;
    // The 2-D form resamples each column along the rows.
    const Array2D b = resample(a, 40);
    ASSERT_EQ(b.rows(), 40u);
    for (std::size_t i = 0; i < 40; ++i) {
        EXPECT_NEAR(b(i, 0), y[i], 1e-14);
        EXPECT_NEAR(b(i, 1), 2.0, 1e-14);
    }
}

// --- Transform_Pipeline

TEST(TransformPipeline, PassesDataThroughTheStagesInOrder) {
    Frequency_Resampler freq(kLinear);
    freq.setfreq({0.0, 24000.0});
    freq.setfreqrange(0.0, 24000.0);
    freq.setnsamples(3);
    Online_Linear_2D_resampler time(1, 2, 1);
    // Stages run in the listed order: frequency first, then time.
    Transform_Pipeline pipeline({&freq, &time});
    Array2D in(2, 1);
    in(0, 0) = 0.0;
    in(1, 0) = 4.0;
    // Sources 0 and 24000 Hz holding 0 and 4 map onto targets 0, 12000 and 24000 as 0, 2 and 4;
    // the time stage at ratio 1/2 then emits its first column halfway from the zero state, giving
    // 0, 1 and 2.
    const auto out = std::get<Array2D>(pipeline.push(in));
    ASSERT_EQ(out.rows(), 3u);
    ASSERT_EQ(out.cols(), 1u);  // ratio 0.5: first column, halfway from zeros
    EXPECT_DOUBLE_EQ(out(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(out(1, 0), 1.0);
    EXPECT_DOUBLE_EQ(out(2, 0), 2.0);
}

}  // namespace
}  // namespace veltrane::signal
