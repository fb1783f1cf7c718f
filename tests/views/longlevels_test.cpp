/*
 * Tests the long-time level chain from its parts up: Gaussian weights against their formula, the
 * subsampler against a whole-stream reference cascade, and the min/max envelope against a
 * brute-force bucket scan. The LongLevels fixture then drives a LongLevelWidget the way the
 * program does. Frames go into an AudioBuffer, whose new_data_available signal calls
 * handle_new_data, and a canvasUpdate tick refreshes the curve. Results are read back through
 * latest_levels, the CSV export, and curve points mapped back to levels and absolute indices
 * through the axes. The last tests cover the settings dialog, restoring and saving settings, and
 * the view's registration.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "docks/widgetregistry.h"
#include "plotting/curve.h"
#include "plotting/scopedata.h"
#include "testutil.h"
#include "viewqml.h"
#include "views/longlevels/gauss.h"
#include "views/longlevels/longlevelwidget.h"
#include "views/longlevels/minmaxenvelope.h"
#include "views/longlevels/subsampler.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;
using veltrane::Array2D;
using LD = long double;

namespace {

// The Gaussian weights straight from their formula, scaled to unit sum.
std::vector<LD> gauss_ref(int n, LD sigma) {
    // For the odd n used here, x runs from -(n-1)/2 to (n-1)/2, giving n weights centred on zero:
    // n = 11 spans -5..5, and n = 1 gives a single weight that scaling makes exactly 1. Long
    // double keeps the reference more exact than the double results it checks.
    std::vector<LD> g;
    LD sum = 0;
    for (int x = -n / 2; x <= n / 2; ++x)
        sum += g.emplace_back(std::exp(-LD(x) * x / (2 * sigma * sigma)));
    for (LD& v : g)
        v /= sum;
    return g;
}

TEST(Gauss, WeightsAreTheBellScaledToUnitSum) {
    struct Case {
        int n;
        double sigma;
    } const cases[] = {{11, 2.0}, {41, 8.0}, {1, 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Each weight must match to 1e-16 and the sum to 1e-15, so the weights must be scaled to
        // unit sum, not merely shaped like the bell.
        const std::vector<double> g = vv::gauss(c.n, c.sigma);
        const std::vector<LD> ref = gauss_ref(c.n, c.sigma);
        ASSERT_EQ(g.size(), std::size_t(c.n));
        for (std::size_t i = 0; i < g.size(); ++i)
            EXPECT_NEAR(g[i], static_cast<double>(ref[i]), 1e-16) << i;
        EXPECT_NEAR(std::accumulate(g.begin(), g.end(), 0.0), 1.0, 1e-15);
    }
}

// Each stage: convolve the whole stream with gauss(11, 2) from rest, keep the
// even positions.
std::vector<LD> cascade_ref(std::vector<LD> s, int stages) {
    const std::vector<LD> g = gauss_ref(11, 2.0L);
    for (int stage = 0; stage < stages; ++stage) {
        std::vector<LD> kept;
        // Keeping even positions halves the length each stage. With Ndec stages over 40 blocks of
        // 2^Ndec samples, 40 values remain, and value b stands at input position b * 2^Ndec, the
        // first sample of block b.
        for (std::size_t n = 0; n < s.size(); n += 2) {
            LD y = 0;
            // Summing only taps with k <= n treats samples before the start as zero, which is what
            // "from rest" asks of the subsampler.
            for (std::size_t k = 0; k < g.size() && k <= n; ++k)
                y += g[k] * s[n - k];
            kept.push_back(y);
        }
        s = std::move(kept);
    }
    return s;
}

TEST(Subsampler, BlocksOfTwoToTheNdecGiveOneValueEachOfTheContinuousCascade) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(0.0, 1.0);
    // Ndec 0 has no stages, so each one-sample block must come back unchanged.
    for (int Ndec : {0, 1, 3, 8}) {
        SCOPED_TRACE(Ndec);
        vv::Subsampler subsampler(Ndec);
        const std::size_t block = std::size_t{1} << Ndec;
        const int blocks = 40;  // past the 10-sample memory of the last stage
        std::vector<double> stream(block * blocks);
        for (double& v : stream)
            v = dist(rng);
        const std::vector<LD> ref = cascade_ref({stream.begin(), stream.end()}, Ndec);
        ASSERT_EQ(ref.size(), std::size_t(blocks));
        for (int b = 0; b < blocks; ++b) {
            std::vector<double> x(stream.begin() + b * block, stream.begin() + (b + 1) * block);
            // Blocks are pushed one at a time, so the subsampler has to carry its filter memory
            // across calls to match the continuous reference.
            const std::span<double> out = subsampler.push(x);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_NEAR(out[0], static_cast<double>(ref[b]), 1e-13) << b;
        }
    }
    vv::Subsampler subsampler(5);
    // An empty push yields no value.
    EXPECT_TRUE(subsampler.push({}).empty());
}

// A random series; the points of every window must be exactly its values at
// increasing indices, and within each bucket (aligned to multiples of the
// bucket size, cut at the window's left edge) hold its first lowest and first
// highest value.
TEST(MinMaxEnvelope, PointsKeepEveryBucketsExtremesWhileTheWindowScrolls) {
    std::mt19937 rng(3);
    std::normal_distribution<double> dist(-40.0, 10.0);
    std::vector<double> series(20000);
    for (double& v : series)
        v = std::round(dist(rng));  // rounding makes repeated extremes common

    struct Case {
        std::int64_t bucket, window, step;
    } const cases[] = {{1, 500, 37}, {2, 3515, 101}, {7, 1000, 1}, {330, 12000, 997}};
    // Bucket 1 makes every value its own bucket, and step 1 checks after every add. The larger
    // windows with buckets 2 and 330 leave partial buckets at the left edge as the window scrolls.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bucket);
        vv::MinMaxEnvelope envelope;
        envelope.reset(c.bucket, c.window);
        std::vector<vv::MinMaxEnvelope::Point> points;
        for (std::int64_t n = 0; n < std::int64_t(series.size()); ++n) {
            // A gap in what is added (as after a settings change) must heal.
            if (n % 5003 != 4000)
                envelope.add(n, series[n]);
            if ((n + 1) % c.step != 0 && n + 1 != std::int64_t(series.size()))
                continue;
            const std::int64_t stop = n + 1;
            // Until the window fills it starts at index 0; afterwards it slides so that the newest
            // c.window values are covered.
            const std::int64_t first = std::max<std::int64_t>(0, stop - c.window);
            envelope.points(std::span(series).subspan(first, stop - first), first, points);

            std::vector<vv::MinMaxEnvelope::Point> expected;
            for (std::int64_t from = first; from < stop;) {
                // A bucket ends at the next multiple of the bucket size or at stop, so only the
                // first and last buckets can be short. For example, with bucket 330 and first
                // 7001, the first bucket runs from 7001 to 7260.
                const std::int64_t to = std::min(stop, (from / c.bucket + 1) * c.bucket);
                const auto lo = std::min_element(series.begin() + from, series.begin() + to) - series.begin();
                const auto hi = std::max_element(series.begin() + from, series.begin() + to) - series.begin();
                // min_element and max_element return the first extreme, so ties keep the earliest
                // index. The pair is emitted in index order, and the index check drops the second
                // one when lo equals hi, as in a one-value bucket.
                for (auto i : {std::min(lo, hi), std::max(lo, hi)})
                    if (expected.empty() || expected.back().index != i)
                        expected.push_back({i, series[i]});
                from = to;
            }
            ASSERT_EQ(points.size(), expected.size()) << "at " << stop;
            for (std::size_t i = 0; i < points.size(); ++i) {
                ASSERT_EQ(points[i].index, expected[i].index) << "at " << stop << ", point " << i;
                // Values are compared exactly because each point must be a value of the series,
                // not an average.
                ASSERT_EQ(points[i].value, expected[i].value) << "at " << stop << ", point " << i;
            }
        }
    }
}

using Signal = std::function<double(long long n)>;

class LongLevels : public ::testing::Test {
protected:
    void SetUp() override { connect(); }

    // Binds the buffer first and then routes its new_data_available signal to handle_new_data.
    // AWidgetAddedLateReadsFromSetBufferOn repeats this order after its deliberate disconnect.
    void connect() {
        widget.set_buffer(&buffer);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &widget,
                         &vv::LongLevelWidget::handle_new_data);
    }

    // Pushes `frames` frames through the history in blocks of `block`
    // frames (512 as captured; longer ones only make long runs quicker).
    void feed(long long frames, const Signal& signal, long long block = veltrane::FRAMES_PER_BUFFER) {
        // The last block is cut to what remains. m_pushed makes each call continue the signal from
        // the frame where the previous one stopped, so a sine keeps its phase across calls.
        for (long long done = 0; done < frames; done += block) {
            Array2D data(1, static_cast<std::size_t>(std::min(block, frames - done)));
            for (std::size_t k = 0; k < data.cols(); ++k)
                data(0, k) = signal(m_pushed + static_cast<long long>(k));
            buffer.handle_new_data(data, 0.0, false);
            m_pushed += static_cast<long long>(data.cols());
        }
        // A single display tick after all blocks, so the curve reflects everything fed in this
        // call.
        widget.canvasUpdate();
    }
    void feed_levels(long long levels, const Signal& signal) {
        // Each level value takes 2^Ndec frames, e.g. 8192 at the default Ndec 13. Blocks of at
        // most 200 values' worth only make long runs faster; 3 values, for example, go in as one
        // block of 24576 frames.
        const long long needed = 1LL << widget.Ndec();
        feed(levels * needed, signal, std::min(levels, 200LL) * needed);
    }

    const vp::Curve& curve() { return *widget.curve(); }
    // The level a curve point stands for, back from its fraction.
    double level_of(double y) {
        // Curve y counts down from the top, with 1 at the bottom edge, so it is flipped before the
        // axis transform maps it back to dB.
        const auto* t = widget.scope_data()->vertical_axis()->coordinate_transform();
        return t->toPlot(1.0 - y);
    }
    // Absolute level index of a curve point, back from its fraction.
    long long index_of(double x) {
        // x times the values per second times the seconds gives the slot among length_samples;
        // adding level_count - length_samples turns that slot into an absolute index. With three
        // values, x_i = (L - 3 + i) / (rate * seconds) gives back i.
        return std::llround(x * widget.subsampled_sampling_rate() * widget.length_seconds()) +
               widget.level_count() - widget.length_samples();
    }

    veltrane::audio::AudioBuffer buffer;
    vv::LongLevelWidget widget{nullptr};
    // Absolute index of the next frame to feed, shared by every feed call within one test.
    long long m_pushed = 0;
};

const Signal kSilence = [](long long) { return 0.0; };
Signal constant(double v) {
    return [v](long long) { return v; };
}
Signal sine(double amplitude, double hz) {
    // Assumes 48000 frames a second, matching the 48000 / 2^Ndec value rates checked below.
    return [=](long long n) { return amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / 48000); };
}
// Steps of a random level every `frames` frames, for level histories whose
// values all differ.
Signal steps(long long frames) {
    return [frames](long long n) {
        const auto k = static_cast<unsigned>(n / frames);
        // The product wraps modulo 2^32, and the remainder picks a level from -60 to -20.01 dB in
        // 0.01 dB steps, held for `frames` frames.
        const double db = -60.0 + double((k * 2654435761u) % 4000u) / 100.0;
        // Alternating the sign at constant magnitude makes the RMS equal that magnitude, so the
        // level in dB is exactly db.
        return std::pow(10.0, db / 20) * (n % 2 == 0 ? 1.0 : -1.0);
    };
}

TEST_F(LongLevels, ResponseTimeSetsTheRateAndTheNumberOfValuesDrawn) {
    // The defaults are a 20 s response and a 600 s duration.
    EXPECT_EQ(widget.response_time(), 20);
    EXPECT_EQ(widget.length_seconds(), 600);
    struct Case {
        int response, Ndec;
        double per_second;
        long long for_600s;
    } const cases[] = {
        // The defaults first, before any change.
        {20, 13, 5.859375, 3515}, {18, 13, 5.859375, 3515}, {17, 12, 11.71875, 7031}, {9, 12, 11.71875, 7031},
        {8, 11, 23.4375, 14062},  {5, 11, 23.4375, 14062},  {4, 10, 46.875, 28125},   {3, 10, 46.875, 28125},
        {2, 9, 93.75, 56250},     {1, 8, 187.5, 112500},
    };
    // Each Ndec gives 48000 / 2^Ndec values a second, e.g. 48000 / 8192 = 5.859375. length_samples
    // is that rate times 600 rounded down, so 3515.625 becomes 3515. Several response times share
    // one Ndec.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        widget.settings().set("RespTime", c.response);
        EXPECT_EQ(widget.Ndec(), c.Ndec);
        EXPECT_DOUBLE_EQ(widget.subsampled_sampling_rate(), c.per_second);
        EXPECT_EQ(widget.length_samples(), c.for_600s);
    }

    // At the defaults every 8192 frames add one value, read from the
    // history's first frames on.
    widget.settings().set("RespTime", 20);
    feed(8192 - 512, kSilence);
    EXPECT_EQ(widget.level_count(), 0);
    // The 7680 frames fed so far gave no value; these 512 complete the first 8192.
    feed(512, kSilence);
    EXPECT_EQ(widget.level_count(), 1);
    // This brings the total to 8192 + 3 * 8192 + 3584 frames: four whole values, with 3584 frames
    // left waiting for the fifth. old_index then sits at frame 32768, just after the fourth
    // value's block.
    feed(3 * 8192 + 7 * 512, kSilence);
    EXPECT_EQ(widget.level_count(), 4);
    EXPECT_EQ(widget.old_index(), 4 * 8192);
    // Silence reads -1500 dB, at the bottom edge.
    EXPECT_DOUBLE_EQ(widget.latest_levels(1).at(0), -1500.0);
    // y 1.0 is the bottom edge.
    EXPECT_DOUBLE_EQ(curve().y_array().back(), 1.0);
}

// The RMS of a steady input by closed form: a sine's is its amplitude / sqrt 2,
// a constant's the constant itself.
TEST_F(LongLevels, SteadyInputReadsItsRmsAtEveryResponseTime) {
    struct Case {
        const char* name;
        Signal signal;
        double rms_db;
    } const cases[] = {
        {"1 kHz at half scale", sine(0.5, 1000), 20 * std::log10(0.5 / std::sqrt(2.0))},
        {"50 Hz at -40 dB FS", sine(0.01, 50), 20 * std::log10(0.01 / std::sqrt(2.0))},
        {"full-scale constant", constant(1.0), 0.0},
    };
    // Cases follow one another without a reset, so each case's 80 values must also settle away
    // from the previous case's level.
    for (int response = vv::LongLevelWidget::kMinResponseTime;
         response <= vv::LongLevelWidget::kMaxResponseTime; ++response) {
        widget.settings().set("RespTime", response);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << response << " s");
            // Past the chain's settling: 41 values of the level filter and
            // the decimation stages' memory.
            feed_levels(80, c.signal);
            // The tolerance is 0.02 dB; half-scale 1 kHz, for example, reads 20 log10(0.5 / sqrt
            // 2), about -9.03 dB.
            EXPECT_NEAR(widget.latest_levels(1).at(0), c.rms_db, 0.02);
        }
    }
}

TEST_F(LongLevels, AWidgetAddedLateReadsFromSetBufferOn) {
    // A widget that joins after a minute of history, and one that saw only
    // the 8192 frames before that moment: both must measure the same.
    const Signal signal = steps(3000);
    // One minute at 48000 frames a second, fed while the widget is disconnected.
    const long long start = 60 * 48000;
    QObject::disconnect(&buffer, nullptr, &widget, nullptr);
    feed(start, signal);
    connect();
    // Reconnecting places the widget's reading position at the buffer's current frame, not at the
    // history's start.
    EXPECT_EQ(widget.old_index(), start);

    veltrane::audio::AudioBuffer fresh_buffer;
    fresh_buffer.ringbuffer.grow_if_needed(100000);
    vv::LongLevelWidget fresh(nullptr);
    auto push = [&](long long from, long long frames) {
        for (long long b = from; b < from + frames; b += 512) {
            Array2D block(1, 512);
            for (int k = 0; k < 512; ++k)
                block(0, k) = signal(b + k);
            fresh_buffer.handle_new_data(block, 0.0, false);
        }
    };
    // When the fresh widget is attached, its buffer holds only the 8192 frames before start.
    push(start - 8192, 8192);
    fresh.set_buffer(&fresh_buffer);
    QObject::connect(&fresh_buffer, &veltrane::audio::AudioBuffer::new_data_available, &fresh,
                     &vv::LongLevelWidget::handle_new_data);

    feed(8192 - 512, signal);
    // Both buffers receive the same frames at the same absolute indices, because m_pushed equals
    // start after the first feed.
    push(start, 8192 - 512);
    EXPECT_EQ(widget.level_count(), 0);
    EXPECT_EQ(fresh.level_count(), 0);
    feed(20 * 8192 + 512, signal);
    push(start + 8192 - 512, 20 * 8192 + 512);
    // 7680 + 20 * 8192 + 512 = 21 * 8192 frames after start give 21 values.
    ASSERT_EQ(widget.level_count(), 21);
    EXPECT_EQ(widget.old_index(), start + 21 * 8192);
    // Exact equality requires that nothing older than the 8192 frames before start affects the
    // values.
    EXPECT_EQ(widget.latest_levels(21), fresh.latest_levels(21));
}

TEST_F(LongLevels, UnmeasuredTimeIsLeftUndrawn) {
    // The history starts as zeros, which would read 0 dB FS at the top edge.
    EXPECT_TRUE(curve().x_array().empty());
    // At the default 600 s and 5.859375 values a second, this adds three values of -40 dB.
    feed_levels(3, constant(0.01));
    ASSERT_EQ(curve().x_array().size(), 3u);
    const double L = double(widget.length_samples());
    for (std::size_t i = 0; i < 3; ++i) {
        // The three values sit at the right-hand end, in slots L - 3 to L - 1 of L, scaled to the
        // plot's 0..1 width.
        EXPECT_NEAR(curve().x_array()[i], (L - 3 + double(i)) / 5.859375 / 600, 1e-12);
        // -40 dB in the default -70..-20 range gives y = 1 - 30 / 50 = 0.4, below the top edge.
        EXPECT_GT(curve().y_array()[i], 0.0);
    }

    // A display tick without new values leaves the plot alone.
    QSignalSpy changed(widget.curve(), &vp::Curve::data_changed);
    widget.canvasUpdate();
    EXPECT_EQ(changed.count(), 0);

    // Lengthening the duration past what was measured draws nothing older.
    widget.settings().set("TimeMax", 3600);
    ASSERT_FALSE(curve().x_array().empty());
    // At 3600 s, length_samples is 21093, and the curve still starts at the oldest measured value,
    // slot 21090.
    EXPECT_NEAR(curve().x_array().front(), (double(widget.length_samples()) - 3) / 5.859375 / 3600, 1e-12);
}

// The export holds what the curve shows: measured values only, at most the
// duration, oldest first, each at its distance in seconds before the newest.
TEST_F(LongLevels, ExportsTheShownValuesBackFromTheNewest) {
    using Rows = std::vector<std::vector<std::string>>;
    // Before any value exists, the export is the header row alone.
    EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()), (Rows{{"time_s", "level_db"}}));
    widget.settings().set("RespTime", 1);  // 187.5 values a second
    widget.settings().set("TimeMax", 5);   // 937 of them shown
    struct Case {
        long long fed;
        Signal signal;
        std::size_t rows;
    } const cases[] = {{300, steps(256 * 3), 300}, {1200, steps(256 * 5), 937}, {600, sine(0.5, 1000), 937}};
    // The cases run cumulatively on one widget. 300 values give 300 rows, the 1500 total values
    // are capped at the 937 shown, and 600 sine values then fill the newest part.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fed);
        feed_levels(c.fed, c.signal);
        const Rows rows = veltrane::test::csv_rows(widget.export_csv());
        ASSERT_EQ(rows.size(), c.rows + 1);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"time_s", "level_db"}));
        const std::vector<double> levels = widget.latest_levels(std::int64_t(c.rows));
        for (std::size_t i = 0; i < c.rows; ++i) {
            ASSERT_EQ(rows[i + 1].size(), 2u);
            // Row i lies rows - 1 - i values before the newest, at 187.5 values a second, so the
            // last row's time is exactly 0.
            ASSERT_DOUBLE_EQ(std::stod(rows[i + 1][0]), -double(c.rows - 1 - i) / 187.5) << i;
            // Silence, held at a floor on screen, is no level at all.
            ASSERT_EQ(std::stod(rows[i + 1][1]), levels[i] <= -1500.0 ? -HUGE_VAL : levels[i]) << i;
        }
        EXPECT_EQ(rows.back()[0], "0");
    }
    // The steady sine at the end reads its RMS.
    EXPECT_NEAR(std::stod(veltrane::test::csv_rows(widget.export_csv()).back()[1]), 10 * std::log10(0.125),
                0.02);
}

TEST_F(LongLevels, LevelRangeMapsLevelsToTheCurveWithoutNaN) {
    widget.settings().set("RespTime", 1);
    // 120 values of constant 0.01 read 20 log10 0.01 = -40 dB.
    feed_levels(120, constant(0.01));
    const double level = widget.latest_levels(1).at(0);
    ASSERT_NEAR(level, -40.0, 0.02);

    struct Case {
        int min, max;
        double y;  // of the newest point
        double axis_bottom, axis_top;
    } const cases[] = {
        {-70, -20, 1 - (level + 70) / 50, -70, -20},
        {-30, -10, 1.0, -30, -10},                    // below Min: the bottom edge
        {-80, -60, 0.0, -80, -60},                    // above Max: the top edge
        {-10, -60, 1 - (level + 60) / 50, -60, -10},  // Min above Max: the bounds swap
        // Min equal to Max: the 1 dB around it.
        {-40, -40, 1 - (level + 40.5), -40.5, -39.5},
        {-20, -20, 1.0, -20.5, -19.5},
    };
    // Min is set before Max, so each case briefly passes through a range made of its Min and the
    // previous case's Max; only the final state is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " " << c.max);
        widget.settings().set("Min", c.min);
        widget.settings().set("Max", c.max);
        // level_min and level_max report the values as set, even when swapped; only the axis puts
        // them in order.
        EXPECT_EQ(widget.level_min(), c.min);
        EXPECT_EQ(widget.level_max(), c.max);
        ASSERT_FALSE(curve().y_array().empty());
        for (double y : curve().y_array())
            ASSERT_TRUE(y >= 0.0 && y <= 1.0) << y;
        // With Min -10 and Max -60 the range reads as -60..-10, so y = 1 - 20 / 50 = 0.6. With Min
        // equal to Max the axis spans 1 dB, so -40 lands at y = 0.5, while at -20 the level falls
        // below -20.5 and clamps to 1.
        EXPECT_NEAR(curve().y_array().back(), c.y, 1e-12);
        const auto* t = widget.scope_data()->vertical_axis()->coordinate_transform();
        EXPECT_DOUBLE_EQ(t->toPlot(0.0), c.axis_bottom);
        EXPECT_DOUBLE_EQ(t->toPlot(1.0), c.axis_top);
    }
}

TEST_F(LongLevels, ChangingTheResponseTimeKeepsTheHistory) {
    // At the default Ndec 13, steps(8192) gives each value its own level.
    feed_levels(10, steps(8192));
    const std::vector<double> before = widget.latest_levels(10);
    widget.settings().set("RespTime", 1);
    // The stored levels are kept as they were, not recomputed at the new rate.
    EXPECT_EQ(widget.latest_levels(10), before);

    // Drawn at the new spacing: the old values crowd the right-hand end.
    ASSERT_FALSE(curve().x_array().empty());
    // At 187.5 values a second over 600 s there are 112500 slots; the ten old values take the last
    // ten, with the newest in slot 112499.
    EXPECT_GE(curve().x_array().front(), (112500.0 - 10) / 187.5 / 600 - 1e-12);
    EXPECT_NEAR(curve().x_array().back(), (112500.0 - 1) / 187.5 / 600, 1e-12);
    feed_levels(5, steps(256));
    // Five more values at Ndec 8 follow the ten kept ones.
    EXPECT_EQ(widget.level_count(), 15);
    const std::vector<double> after = widget.latest_levels(15);
    EXPECT_EQ(std::vector<double>(after.begin(), after.begin() + 10), before);
}

TEST_F(LongLevels, ChangingTheDurationKeepsTheNewestValues) {
    widget.settings().set("RespTime", 1);
    // 1500 values at 187.5 a second are eight seconds' worth.
    feed_levels(1500, steps(256 * 3));
    struct Case {
        int seconds;
        std::size_t drawn;  // every value while they fit the pixel columns
    } const cases[] = {{5, 937}, {10, 1500}, {5, 937}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // 5 s shows floor(937.5) = 937 values. 10 s has room for 1875 but only 1500 were measured.
        // Going back to 5 s must again show the newest 937.
        widget.settings().set("TimeMax", c.seconds);
        EXPECT_DOUBLE_EQ(widget.scope_data()->horizontal_axis()->coordinate_transform()->toPlot(1.0),
                         c.seconds);
        const std::vector<double> newest = widget.latest_levels(std::int64_t(c.drawn));
        ASSERT_EQ(curve().y_array().size(), c.drawn);
        for (std::size_t i = 0; i < c.drawn; ++i) {
            // Point i must be the (drawn - i)-th newest value, so the points are in order with
            // none skipped or repeated.
            ASSERT_EQ(index_of(curve().x_array()[i]), widget.level_count() - std::int64_t(c.drawn - i)) << i;
            // The default -70..-20 dB range clamps each drawn level.
            ASSERT_NEAR(level_of(curve().y_array()[i]), std::clamp(newest[i], -70.0, -20.0), 1e-9) << i;
        }
    }
}

TEST_F(LongLevels, TheLongestHistoryIsDrawnWithBoundedPoints) {
    // 3600 s at 1 s response: 675000 values; drawn as at most two points per
    // column, each one a value of the history, every column's extremes kept.
    widget.settings().set("RespTime", 1);
    widget.settings().set("TimeMax", 3600);
    // 3600 * 187.5 = 675000.
    ASSERT_EQ(widget.length_samples(), 675000);
    // With 40000 values, only the right-hand 40000 / 675000 of the plot holds points.
    feed_levels(40000, steps(256 * 5));
    const std::vector<double> history = widget.latest_levels(40000);
    const std::int64_t first = widget.level_count() - 40000;
    const auto& x = curve().x_array();
    const auto& y = curve().y_array();
    // 40000 / 330 = 121, so there may be at most 2 * (121 + 2) = 246 points and must be at least
    // 121.
    EXPECT_LE(x.size(), 2 * (40000 / 330 + 2));
    EXPECT_GE(x.size(), 40000 / 330);
    std::int64_t previous = first - 1;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::int64_t index = index_of(x[i]);
        // Strictly increasing indices mean no value is drawn twice or out of order.
        ASSERT_GT(index, previous) << i;
        previous = index;
        ASSERT_NEAR(level_of(y[i]), std::clamp(history[index - first], -70.0, -20.0), 1e-9) << i;
    }
    const auto [lo, hi] = std::minmax_element(history.begin(), history.end());
    // The lowest point on screen, with the largest y, is the history's lowest level clamped at
    // -70; the highest point is its highest level clamped at -20.
    EXPECT_NEAR(level_of(*std::max_element(y.begin(), y.end())), std::max(*lo, -70.0), 1e-9);
    EXPECT_NEAR(level_of(*std::min_element(y.begin(), y.end())), std::min(*hi, -20.0), 1e-9);
}

TEST(LongLevelsDialog, ItsControlsReachTheWidget) {
    QWidget window;
    QPointer<QDialog> dialog;
    {
        vv::LongLevelWidget widget(&window);
        // settings_called(false) opens the dialog, parented to the widget's parent window.
        widget.settings_called(false);
        dialog = widget.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Long levels settings");

        struct Row {
            const char* name;
            int value;
            std::function<int(const vv::LongLevelWidget&)> applied;
        } const rows[] = {
            {"longlevels_specmax", -3, &vv::LongLevelWidget::level_max},
            {"longlevels_specmin", -90, &vv::LongLevelWidget::level_min},
            {"longlevels_resptime", 2, &vv::LongLevelWidget::response_time},
            {"longlevels_timemax", 60, &vv::LongLevelWidget::length_seconds},
        };
        for (const Row& r : rows) {
            auto* spin = dialog->findChild<QSpinBox*>(r.name);
            ASSERT_TRUE(spin) << r.name;
            // A typed value applies when editing ends.
            EXPECT_FALSE(spin->keyboardTracking()) << r.name;
            spin->setValue(r.value);
            // setValue alone must reach the widget, without any separate apply step.
            EXPECT_EQ(r.applied(widget), r.value) << r.name;
        }
        // RespTime 2 gives 93.75 values a second, so 60 s hold 5625.
        EXPECT_EQ(widget.length_samples(), 5625);
    }
    // The dialog is gone once the widget leaves its scope; QPointer turns null when its object is
    // deleted.
    EXPECT_TRUE(dialog.isNull());
}

TEST(LongLevelsDialog, RestoreKeepsTheDefaultForUnusableValues) {
    struct Case {
        const char* key;
        QVariant stored;
        int expected;
        std::function<int(const vv::LongLevelWidget&)> applied;
    } const cases[] = {
        {"Min", -100, -100, &vv::LongLevelWidget::level_min},
        {"Min", 300, -70, &vv::LongLevelWidget::level_min},
        {"Max", QString("-6"), -6, &vv::LongLevelWidget::level_max},
        {"Max", QString("loud"), -20, &vv::LongLevelWidget::level_max},
        {"RespTime", 1, 1, &vv::LongLevelWidget::response_time},
        {"RespTime", 0, 20, &vv::LongLevelWidget::response_time},
        {"RespTime", QString("fast"), 20, &vv::LongLevelWidget::response_time},
        {"TimeMax", 3600, 3600, &vv::LongLevelWidget::length_seconds},
        {"TimeMax", 100000, 600, &vv::LongLevelWidget::length_seconds},
        {"TimeMax", QStringList{"1", "2"}, 600, &vv::LongLevelWidget::length_seconds},
    };
    // Each case starts from a new widget. The default therefore applies wherever the stored value
    // is rejected, whether out of range (Min 300, RespTime 0, TimeMax 100000) or not an integer
    // ("loud", "fast", a list). The string "-6" does convert.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.stored.toString().toStdString());
        vv::LongLevelWidget widget(nullptr);
        veltrane::RememberedSettings settings;
        settings.setValue(c.key, c.stored);
        widget.restoreState(settings);
        EXPECT_EQ(c.applied(widget), c.expected);
    }
}

class LongLevelsSettingsFile : public veltrane::test::SettingsFixture {};

TEST_F(LongLevelsSettingsFile, SettingsSurviveTheFile) {
    {
        vv::LongLevelWidget widget(nullptr);
        widget.settings().set("Min", -95);
        widget.settings().set("Max", -5);
        widget.settings().set("RespTime", 3);
        widget.settings().set("TimeMax", 1800);
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        veltrane::QSettingsStore store(file);
        widget.saveState(store);
        // allKeys lists the four settings in sorted order and nothing else.
        EXPECT_EQ(store.allKeys(), QStringList({"Max", "Min", "RespTime", "TimeMax"}));
        file.endGroup();
        // sync writes the file before a new QSettings reads it back.
        file.sync();
    }
    QSettings file("Veltrane", "Veltrane");
    file.beginGroup("Dock 1");
    veltrane::QSettingsStore store(file);
    vv::LongLevelWidget widget(nullptr);
    widget.restoreState(store);
    EXPECT_EQ(widget.level_min(), -95);
    EXPECT_EQ(widget.level_max(), -5);
    EXPECT_EQ(widget.response_time(), 3);
    // RespTime 3 maps to Ndec 10, or 46.875 values a second, so 1800 s hold 84375.
    EXPECT_EQ(widget.Ndec(), 10);
    EXPECT_EQ(widget.length_seconds(), 1800);
    EXPECT_EQ(widget.length_samples(), 84375);
}

TEST(LongLevelsView, RegisteredAsSevenWithTheScopesViewAndItsAxes) {
    veltrane::test::register_view_types();
    // Id 7 is also the dock type used for this view in the settings file.
    const auto& entry = veltrane::docks::getWidgetById(7);
    ASSERT_TRUE(entry.factory);
    // The unique_ptr makes the test delete the parentless object the factory made.
    std::unique_ptr<QObject> made(entry.factory(nullptr));
    auto* widget = qobject_cast<vv::LongLevelWidget*>(made.get());
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->qml_file_name(), "Scope.qml");
    auto* model = qobject_cast<vp::Scope_Data*>(widget->view_model());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->plotItems().size(), 1);
    EXPECT_EQ(qobject_cast<vp::Curve*>(model->plotItems()[0])->name(), "Ch1");

    vp::Axis* v = model->vertical_axis();
    vp::Axis* h = model->horizontal_axis();
    EXPECT_EQ(v->name(), "Level (dB FS RMS)");
    EXPECT_EQ(h->name(), "Time (sec)");
    // The default ranges are -70..-20 dB vertically and 0..600 s horizontally, with plot fraction
    // 0 mapping to the lower bound.
    EXPECT_DOUBLE_EQ(v->coordinate_transform()->toPlot(0.0), -70.0);
    EXPECT_DOUBLE_EQ(v->coordinate_transform()->toPlot(1.0), -20.0);
    EXPECT_DOUBLE_EQ(h->coordinate_transform()->toPlot(0.0), 0.0);
    EXPECT_DOUBLE_EQ(h->coordinate_transform()->toPlot(1.0), 600.0);
    // The trackers show dB to one decimal and seconds to two.
    EXPECT_EQ(v->formatTracker(-42.21), "-42.2 dB");
    EXPECT_EQ(h->formatTracker(5), "5.00 sec");
}

}  // namespace
