#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/constants.h"
#include "core/settingsstore.h"
#include "plotting/curve.h"
#include "plotting/filledcurve.h"
#include "plotting/histplotdata.h"
#include "plotting/storedtrace.h"
#include "signal/inverserealfft.h"
#include "testutil.h"
#include "views/common/viewsettings.h"
#include "views/octave/histplot.h"
#include "views/octave/octavespectrumwidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;
using veltrane::Array2D;

namespace {

constexpr int kBandsIndex[] = {0, 1, 2, 3, 4};  // 1, 3, 6, 12, 24 bands per octave
constexpr int kBandsPerOctave[] = {1, 3, 6, 12, 24};
constexpr double kLogSpan = 2.6989700043360187;  // log10(22000 / 44)
const double kG = std::pow(10.0, 0.3);

// The standard's exact mid-band frequency of band i of 9 * b, and half a
// band as a ratio.
double mid_band(int b, int i) {
    const int x = i - 9 * b / 2;
    return b % 2 ? 1000.0 * std::pow(kG, double(x) / b) : 1000.0 * std::pow(kG, (2.0 * x + 1) / (2 * b));
}
double half_band(int b) {
    return std::pow(kG, 1.0 / (2 * b));
}

// Fraction of the plot width of a frequency on the fixed 44 Hz ... 22 kHz axis.
double fraction(double f) {
    return std::log10(f / 44.0) / kLogSpan;
}
double frequency(double fraction) {
    return 44.0 * std::pow(10.0, fraction * kLogSpan);
}

// The A weighting of the standard, in dB.
double a_weighting(double f) {
    const double f2 = f * f;
    const double ra = 12194.0 * 12194.0 * f2 * f2 /
                      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) *
                       (f2 + 12194.0 * 12194.0));
    return 20.0 * std::log10(ra) + 2.0;
}

class OctaveTest : public ::testing::Test {
protected:
    // Whole blocks of `signal` (a function of the absolute frame index).
    template <class Signal>
    void feed(double seconds, Signal signal) {
        feed_blocks(static_cast<long long>(seconds * veltrane::SAMPLING_RATE / veltrane::FRAMES_PER_BUFFER),
                    signal);
    }
    template <class Signal>
    void feed_blocks(long long blocks, Signal signal) {
        for (long long b = 0; b < blocks; ++b) {
            Array2D block(1, veltrane::FRAMES_PER_BUFFER);
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                block(0, k) = signal(m_pushed + k);
            widget.handle_new_data(block);
            m_pushed += veltrane::FRAMES_PER_BUFFER;
        }
    }
    static auto sine(double f, double amplitude = 1.0) {
        return
            [=](long long n) { return amplitude * std::sin(2 * std::numbers::pi * f * double(n) / 48000.0); };
    }

    void set(const char* key, const QVariant& value) {
        ASSERT_TRUE(widget.settings().set(key, value)) << key;
    }
    // The levels the bars show, read back from their heights.
    std::vector<double> shown_levels() {
        std::vector<double> db;
        for (double h : widget.plot()->signal_curve()->y_array())
            db.push_back(widget.spec_min() + (1.0 - h) * (widget.spec_max() - widget.spec_min()));
        return db;
    }
    std::size_t band_of(double f) const {
        const auto& fi = widget.filters().fi();
        return std::size_t(
            std::min_element(fi.begin(), fi.end(),
                             [&](double a, double b) { return std::abs(a - f) < std::abs(b - f); }) -
            fi.begin());
    }

    vv::OctaveSpectrum_Widget widget{nullptr};

private:
    long long m_pushed = 0;
};

TEST_F(OctaveTest, DefaultsAndViewModel) {
    EXPECT_EQ(widget.qml_file_name(), "HistPlot.qml");
    EXPECT_EQ(widget.plot()->qml_file_name(), "HistPlot.qml");
    EXPECT_EQ(widget.view_model(), widget.hist_data());
    EXPECT_EQ(widget.filters().bandsperoctave(), 3);
    EXPECT_EQ(widget.dispbuffers(), std::vector<double>(27, 0.0));
    EXPECT_EQ(widget.response_time(), 1.0);

    vp::HistPlot_Data* model = widget.hist_data();
    EXPECT_FALSE(model->show_legend());
    // Peaks first, so the bars cover them.
    ASSERT_EQ(model->plotItems().size(), 2);
    EXPECT_EQ(model->plotItems()[0], widget.plot()->peak_curve());
    EXPECT_EQ(widget.plot()->peak_curve()->curveType(), vp::CurveType::PEEK);
    EXPECT_EQ(model->plotItems()[1], widget.plot()->signal_curve());
    EXPECT_EQ(model->vertical_axis()->name(), "PSD (dB)");
    EXPECT_EQ(model->vertical_axis()->formatTracker(-42.34), "-42.3 dB");
    EXPECT_EQ(model->horizontal_axis()->name(), "Frequency (Hz)");
    EXPECT_TRUE(model->horizontal_axis()->show_minor_grid_lines());
    const auto* h = model->horizontal_axis()->coordinate_transform();
    EXPECT_NEAR(h->toScreen(1000.0), fraction(1000.0), 1e-12);
    const auto* v = model->vertical_axis()->coordinate_transform();
    EXPECT_DOUBLE_EQ(v->coord_min(), -80.0);
    EXPECT_DOUBLE_EQ(v->coord_max(), -20.0);

    // The read-out names the band under the pointer.
    EXPECT_EQ(model->horizontal_axis()->formatTracker(440.0), "440 Hz (A4)");
    feed(0.1, sine(1000.0));
    EXPECT_EQ(model->horizontal_axis()->formatTracker(1100.0), "1.1 kHz (C♯6), band 1.00k");
    EXPECT_EQ(model->horizontal_axis()->formatTracker(30.0), "30 Hz (B0)");
}

// Each band's level is its smoothed mean square in dB FS plus the chosen
// weighting at its centre: a steady sine at a band's exact mid-band
// frequency reads its RMS level within 0.2 dB, in the lowest, a middle and
// the highest band of every setting (the old elliptic bands read 0.3 to
// 0.8 dB low).
TEST_F(OctaveTest, ToneAtTheBandCentreReadsItsRms) {
    struct Case {
        int bands_index;
        int band;  // from the bottom; -1 for the highest
        double amplitude;
        int weighting;
    };
    const Case cases[] = {{0, 0, 1.0, 0},  {0, 4, 0.1, 1},  {0, -1, 1.0, 0},  {1, 0, 1.0, 0},
                          {1, 13, 0.5, 3}, {1, -1, 1.0, 0}, {2, 0, 1.0, 0},   {2, 29, 1.0, 2},
                          {2, -1, 0.3, 0}, {3, 0, 1.0, 0},  {3, 60, 1.0, 0},  {3, -1, 1.0, 0},
                          {4, 0, 1.0, 0},  {4, 96, 1.0, 1}, {4, 119, 1.0, 0}, {4, -1, 1.0, 0}};
    for (const Case& c : cases) {
        const int b = kBandsPerOctave[c.bands_index];
        const int band = c.band < 0 ? 9 * b - 1 : c.band;
        const double fm = mid_band(b, band);
        SCOPED_TRACE(::testing::Message() << b << " bands per octave, " << fm << " Hz");
        set("bandsPerOctave", c.bands_index);
        set("response_time", 3);  // 1 s
        set("weighting", c.weighting);
        set("Min", -120);
        set("Max", 0);
        feed(6.0, sine(fm, c.amplitude));

        ASSERT_EQ(band_of(fm), std::size_t(band));
        const double raw = 10.0 * std::log10(widget.dispbuffers()[std::size_t(band)]);
        EXPECT_NEAR(raw, 20.0 * std::log10(c.amplitude / std::sqrt(2.0)), 0.2);
        const double weight = c.weighting == 0   ? 0.0
                              : c.weighting == 1 ? widget.filters().A()[std::size_t(band)]
                              : c.weighting == 2 ? widget.filters().B()[std::size_t(band)]
                                                 : widget.filters().C()[std::size_t(band)];
        if (c.weighting == 1) {
            EXPECT_NEAR(weight, a_weighting(fm), 0.01);
        }
        EXPECT_NEAR(shown_levels()[std::size_t(band)], raw + weight, 1e-9);
        // No band reads more than the tone's own.
        for (std::size_t other = 0; other < widget.dispbuffers().size(); ++other)
            EXPECT_LE(widget.dispbuffers()[other], widget.dispbuffers()[std::size_t(band)] * 1.0001) << other;
        set("weighting", 0);
    }
}

// Noise with a flat spectrum (one period of 20 s: every 0.05 Hz line up to
// 24 kHz at the same power, random phases) reads, in every band of every
// setting, within 0.5 dB of an ideal band of the same width: the mean square
// times the band's share of 0 to 24 kHz. Averaged over the whole period, the
// smoothed level is exactly the band's mean square, free of random spread.
TEST_F(OctaveTest, FlatNoiseReadsTheIdealBandPower) {
    constexpr std::size_t kPeriod = 20 * 48000;
    veltrane::signal::InverseRealFft ifft(kPeriod);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    auto bins = ifft.input();
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] = (k == 0 || k == bins.size() - 1) ? 0.0 : std::polar(1.0, phase(rng));
    const auto samples = ifft.execute();
    std::vector<double> noise(samples.begin(), samples.end());
    double mean_square = 0.0;
    for (double v : noise)
        mean_square += v * v;
    mean_square /= double(kPeriod);
    const double scale = 0.1 / std::sqrt(mean_square);  // -20 dB FS
    for (double& v : noise)
        v *= scale;
    mean_square *= scale * scale;
    const auto noise_at = [&](long long n) { return noise[std::size_t(n) % kPeriod]; };

    for (int index : kBandsIndex) {
        const int b = kBandsPerOctave[index];
        SCOPED_TRACE(b);
        set("bandsPerOctave", index);
        set("response_time", 3);  // 1 s
        feed(6.0, noise_at);
        std::vector<double> sum(widget.dispbuffers().size(), 0.0);
        const std::size_t blocks = kPeriod / veltrane::FRAMES_PER_BUFFER;
        for (std::size_t k = 0; k < blocks; ++k) {
            feed_blocks(1, noise_at);
            for (std::size_t band = 0; band < sum.size(); ++band)
                sum[band] += widget.dispbuffers()[band];
        }
        for (int band = 0; band < 9 * b; ++band) {
            const double fm = mid_band(b, band);
            const double ideal = mean_square * fm * (half_band(b) - 1.0 / half_band(b)) / 24000.0;
            EXPECT_NEAR(10.0 * std::log10(sum[std::size_t(band)] / double(blocks) / ideal), 0.0, 0.5) << band;
        }
    }
}

// The Part's response: a band decimated by d counts seconds * 48000 / d
// samples, alpha = 1 - 0.35^(1 / (n + 1)), and its kernel has 8192 / d
// weights (1 - alpha)^(K - 1 - i).
TEST_F(OctaveTest, ResponseTimeFactorsFollowEachBandsRate) {
    const double seconds[] = {0.025, 0.125, 0.3, 1.0, 5.0};
    for (int bands_index : {0, 1, 4}) {
        set("bandsPerOctave", bands_index);
        const int bpo = widget.filters().bandsperoctave();
        for (int r = 0; r < 5; ++r) {
            set("response_time", r);
            ASSERT_EQ(widget.response_time(), seconds[r]);
            for (int b = 0; b < 9 * bpo; ++b) {
                SCOPED_TRACE(::testing::Message() << bpo << " bands, " << seconds[r] << " s, band " << b);
                const int dec = 256 >> (b / bpo);
                const long double n = seconds[r] * 48000.0L / dec;
                const double alpha = double(1.0L - std::pow(0.35L, 1.0L / (n + 1.0L)));
                ASSERT_NEAR(widget.alpha(std::size_t(b)), alpha, alpha * 1e-10);
                const std::vector<double>& kernel = widget.kernel(std::size_t(b));
                ASSERT_EQ(kernel.size(), std::size_t(8192 / dec));
                ASSERT_DOUBLE_EQ(kernel.back(), 1.0);
                ASSERT_NEAR(kernel.front(), std::pow(1.0 - alpha, double(kernel.size() - 1)), 1e-12);
            }
        }
    }
    // The Part's example: the top octave at "5s (Very Slow)".
    EXPECT_NEAR(widget.alpha(215), 4.374e-6, 0.001e-6);
}

// The smoothing runs on each band's own samples: a tone switched on reaches
// 65 % of its settled mean square after the response time in every octave
// (1 s, against which the band filters' own delay is small).
TEST(OctaveResponse, AToneReaches65PercentAfterTheResponseTime) {
    for (int x : {-9, 0, 9}) {  // the 125 Hz, 1 kHz and 8 kHz third octaves
        const double f = 1000.0 * std::pow(10.0, x / 10.0);
        SCOPED_TRACE(f);
        vv::OctaveSpectrum_Widget widget(nullptr);
        widget.settings().set("response_time", 3);  // 1 s
        const auto band = std::size_t(13 + x);
        ASSERT_NEAR(widget.filters().fi()[band], f, 1e-9 * f);
        long long n = 0;
        std::vector<double> history;
        for (int b = 0; b < 750; ++b) {  // 8 s
            Array2D block(1, veltrane::FRAMES_PER_BUFFER);
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k, ++n)
                block(0, k) = std::sin(2 * std::numbers::pi * f * double(n) / 48000.0);
            widget.handle_new_data(block);
            history.push_back(widget.dispbuffers()[band]);
        }
        const double settled = history.back();
        // 94 blocks are 1.0027 s: 1 - 0.35^1.0027 = 0.651, less the band
        // filter's and the halvings' own delay (some 50 ms at 125 Hz).
        EXPECT_NEAR(history[93] / settled, 0.651, 0.03);
    }
}

TEST_F(OctaveTest, ABlockWithoutFramesChangesNothing) {
    feed(0.5, sine(1000.0));
    const std::vector<double> before = widget.dispbuffers();
    const std::vector<double> peaks = widget.plot()->peaks().peak();
    QSignalSpy bars(widget.plot()->signal_curve(), &vp::FilledCurve::data_changed);
    QSignalSpy marks(widget.plot()->peak_curve(), &vp::FilledCurve::data_changed);
    widget.handle_new_data(Array2D(1, 0));
    widget.handle_new_data(Array2D(0, 512));
    EXPECT_EQ(widget.dispbuffers(), before);
    EXPECT_EQ(widget.plot()->peaks().peak(), peaks);
    EXPECT_EQ(bars.count() + marks.count(), 0);
    // The filters kept their state: the next block continues the sine.
    feed(0.02, sine(1000.0));
    EXPECT_GT(widget.dispbuffers()[band_of(1000.0)], before[band_of(1000.0)]);
}

// The averaging modes on a tone that stops: the mean of the last N
// updates falls to silence once N silent blocks came, the mean since the
// reset halves (-3 dB) when as many silent blocks came as loud ones, the
// maximum holds; the Reset action and a new mode start afresh.
TEST_F(OctaveTest, AveragingModesOnAToneThatStops) {
    const std::size_t band = band_of(1000.0);
    const double tone_db = 20 * std::log10(0.5 / std::sqrt(2.0));
    const auto silence = [](long long) { return 0.0; };

    set("averaging", 1);  // linear
    set("averageCount", 8);
    feed_blocks(40, sine(1000.0, 0.5));
    EXPECT_NEAR(10 * std::log10(widget.averaged()[band]), tone_db, 0.3);
    feed_blocks(7, silence);
    EXPECT_GT(10 * std::log10(widget.averaged()[band]), tone_db - 10.0);
    feed_blocks(3, silence);  // and the band filter's ring-down
    EXPECT_LT(10 * std::log10(widget.averaged()[band] + 1e-30), tone_db - 40.0);

    set("averaging", 2);  // since reset
    EXPECT_EQ(widget.average().averaged(), 0u);
    feed_blocks(100, sine(1000.0, 0.5));
    feed_blocks(100, silence);
    EXPECT_NEAR(10 * std::log10(widget.averaged()[band]), tone_db - 3.01, 0.3);
    const auto actions = widget.actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[2]->text(), "Reset average");
    actions[2]->trigger();
    feed_blocks(1, silence);
    EXPECT_LT(10 * std::log10(widget.averaged()[band] + 1e-30), tone_db - 40.0);

    set("averaging", 3);  // maximum hold of the smoothed level
    set("response_time", 0);
    feed(1.0, sine(1000.0, 0.5));
    const double held = widget.averaged()[band];
    EXPECT_NEAR(10 * std::log10(held), tone_db, 0.3);
    feed(1.0, silence);
    EXPECT_EQ(widget.averaged()[band], held);
    // From QML, over the plot.
    widget.hist_data()->resetAverage();
    feed_blocks(1, silence);
    EXPECT_LT(widget.averaged()[band], held / 10);

    const std::string info = [&] {
        std::string text;
        for (const auto& [k, v] : widget.export_info())
            if (k == "averaging")
                text = v.toString().toStdString();
        return text;
    }();
    EXPECT_EQ(info, "maximum hold since the last reset of the exponential average, of the mean square");
}

// A new band layout starts over: filters and smoothing from rest, so the
// bars rise again from the bottom with the response time.
TEST_F(OctaveTest, ChangingTheBandsRestartsFromZero) {
    feed(3.0, sine(1000.0));
    const double settled = widget.dispbuffers()[band_of(1000.0)];
    ASSERT_GT(settled, 0.4);

    set("bandsPerOctave", 2);  // 6
    EXPECT_EQ(widget.filters().bandsperoctave(), 6);
    EXPECT_EQ(widget.dispbuffers(), std::vector<double>(54, 0.0));
    for (const auto& state : widget.filters().zfs())
        EXPECT_TRUE(std::all_of(state.begin(), state.end(), [](double v) { return v == 0.0; }));

    feed(0.011, sine(1000.0));  // one block, 1 s response
    EXPECT_LT(widget.dispbuffers()[band_of(1000.0)], settled / 50);
    // The peak markers start over at the new bars.
    EXPECT_EQ(widget.plot()->peaks().peak().size(), 54u);
    EXPECT_EQ(widget.plot()->peak_curve()->y_array(), widget.plot()->signal_curve()->y_array());
}

TEST_F(OctaveTest, ExportGivesEveryBandWithItsEdgesLabelAndLevels) {
    const std::vector<std::string> header{"band_low_hz", "band_high_hz", "mid_band_hz",
                                          "label",       "level_db",     "peak_db"};
    EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()), std::vector<std::vector<std::string>>{header});
    // A tone at the centre of the 1/24 octave just above 1 kHz.
    const double tone = 1000.0 * std::pow(kG, 1.0 / 48);
    for (auto [index, name] : {std::pair{0, "1.00k"}, {1, "1.00k"}, {4, "1.01k"}}) {
        const int bpo = kBandsPerOctave[index];
        SCOPED_TRACE(bpo);
        set("bandsPerOctave", index);
        set("weighting", 1);
        feed(1.0, sine(tone, 0.5));

        const auto rows = veltrane::test::csv_rows(widget.export_csv());
        ASSERT_EQ(rows.size(), std::size_t(1 + 9 * bpo));
        EXPECT_EQ(rows[0], header);
        const std::vector<double> drawn = shown_levels();
        const auto& labels = widget.hist_data()->barLabelObjects();
        std::size_t top = 0;
        for (int i = 0; i < 9 * bpo; ++i) {
            const auto& row = rows[std::size_t(i) + 1];
            const double fm = mid_band(bpo, i);
            EXPECT_NEAR(std::stod(row[0]) / (fm / half_band(bpo)), 1.0, 1e-12) << i;
            EXPECT_NEAR(std::stod(row[1]) / (fm * half_band(bpo)), 1.0, 1e-12) << i;
            EXPECT_NEAR(std::stod(row[2]) / fm, 1.0, 1e-12) << i;
            EXPECT_EQ(row[3], widget.filters().f_nominal()[std::size_t(i)]) << i;
            if (bpo < 12) {
                EXPECT_EQ(row[3], labels[i]->unscaled_x().toStdString()) << i;
            }
            EXPECT_NEAR(std::stod(row[4]), drawn[std::size_t(i)], 1e-9) << i;
            EXPECT_NEAR(std::stod(row[5]), widget.plot()->peaks().peak()[std::size_t(i)], 1e-9) << i;
            if (std::stod(row[4]) > std::stod(rows[top + 1][4]))
                top = std::size_t(i);
        }
        // The tone's band is the loudest and contains it.
        EXPECT_LE(std::stod(rows[top + 1][0]), tone);
        EXPECT_GT(std::stod(rows[top + 1][1]), tone);
        EXPECT_EQ(rows[top + 1][3], name);
    }
}

// Labels for 1, 3 and 6 bands per octave; 108 and 216 bars would crowd them.
TEST_F(OctaveTest, BarLabelsOnlyForFewBands) {
    const int labels[] = {9, 27, 54, 0, 0};
    for (int index : kBandsIndex) {
        set("bandsPerOctave", index);
        feed(0.011, sine(1000.0));
        const int bands = 9 * vv::OctaveSpectrum_Widget::bands_per_octave_for_index(index);
        SCOPED_TRACE(bands);
        ASSERT_EQ(widget.plot()->signal_curve()->x_left_array().size(), std::size_t(bands));
        const auto& shown = widget.hist_data()->barLabelObjects();
        ASSERT_EQ(shown.size(), labels[index]);
        const auto& left = widget.plot()->signal_curve()->x_left_array();
        const auto& right = widget.plot()->signal_curve()->x_right_array();
        EXPECT_NEAR(widget.hist_data()->bar_labels_x_distance(),
                    (left[1] + right[1] - left[0] - right[0]) / 2, 1e-12);
        for (int i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i]->unscaled_x().toStdString(), widget.filters().f_nominal()[std::size_t(i)]);
            EXPECT_DOUBLE_EQ(shown[i]->x(), (left[std::size_t(i)] + right[std::size_t(i)]) / 2);
            EXPECT_DOUBLE_EQ(shown[i]->y(), widget.plot()->signal_curve()->y_array()[std::size_t(i)]);
        }
    }
}

// Bars on the standard's base-ten bands: exact mid-band frequencies, edges
// half a band either side, touching; 1 and 3 bands per octave named by the
// ISO 266 preferred number nearest the exact frequency ("63", not "62").
TEST_F(OctaveTest, BandEdgesAndLabelsFollowTheBaseTenBands) {
    const double preferred[] = {1.0, 1.25, 1.6, 2.0, 2.5, 3.15, 4.0, 5.0, 6.3, 8.0, 10.0};
    const auto nominal_text = [](double v) {
        char buf[16];
        if (v >= 10000)
            std::snprintf(buf, sizeof buf, "%.1fk", v / 1000);
        else if (v >= 1000)
            std::snprintf(buf, sizeof buf, "%.2fk", v / 1000);
        else
            std::snprintf(buf, sizeof buf, "%d", int(std::lround(v)));
        return std::string(buf);
    };
    for (int index : kBandsIndex) {
        const int bpo = kBandsPerOctave[index];
        SCOPED_TRACE(bpo);
        set("bandsPerOctave", index);
        feed(0.011, sine(1000.0));
        const auto& left = widget.plot()->signal_curve()->x_left_array();
        const auto& right = widget.plot()->signal_curve()->x_right_array();
        const int n = 9 * bpo;
        ASSERT_EQ(int(left.size()), n);
        for (int i = 0; i < n; ++i) {
            const double fm = mid_band(bpo, i);
            EXPECT_NEAR(frequency(left[i]) / (fm / half_band(bpo)), 1.0, 1e-9) << i;
            EXPECT_NEAR(frequency(right[i]) / (fm * half_band(bpo)), 1.0, 1e-9) << i;
            if (i + 1 < n) {
                EXPECT_NEAR(right[i], left[i + 1], 1e-12);
            }
            if (bpo > 3)
                continue;
            const double decade = std::pow(10.0, std::floor(std::log10(fm)));
            const double* nearest =
                std::min_element(std::begin(preferred), std::end(preferred), [&](double a, double b) {
                    return std::abs(std::log(a * decade / fm)) < std::abs(std::log(b * decade / fm));
                });
            EXPECT_EQ(widget.hist_data()->barLabelObjects()[i]->unscaled_x().toStdString(),
                      nominal_text(*nearest * decade))
                << i;
        }
    }
    // The view keeps its range: the lowest edge just above 44 Hz, the highest
    // just past 22 kHz.
    EXPECT_NEAR(widget.filters().flow().front(), 44.67, 0.01);
    EXPECT_NEAR(widget.filters().fhigh().back(), 22387.2, 0.1);
}

TEST(HistPlot, MapsLevelsToBarsAndHeldPeaks) {
    vv::HistPlot plot(nullptr);
    plot.setspecrange(-20, -80);  // either order
    const std::vector<double> fl = {500.0, 1000.0, 2000.0};
    const std::vector<double> fh = {1000.0, 2000.0, 4000.0};
    const std::vector<double> fm = {707.0, 1414.0, 2828.0};
    const QStringList fc = {"707", "1.41k", "2.83k"};
    plot.setdata(fl, fh, fm, fc, std::vector<double>{-80.0, -50.0, -20.0});

    const vp::FilledCurve* bars = plot.signal_curve();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(bars->x_left_array()[i], fraction(fl[i]), 1e-12);
        EXPECT_NEAR(bars->x_right_array()[i], fraction(fh[i]), 1e-12);
    }
    EXPECT_EQ(bars->baseline(), 1.0);
    const std::vector<double> top = bars->y_array();
    EXPECT_NEAR(top[0], 1.0, 1e-12);
    EXPECT_NEAR(top[1], 0.5, 1e-12);
    EXPECT_NEAR(top[2], 0.0, 1e-12);
    // Colour: (y - floor) / (|highest - floor| + 0.001).
    EXPECT_NEAR(bars->z_array()[1], 30.0 / 60.001, 1e-12);
    EXPECT_NEAR(bars->z_array()[2], 60.0 / 60.001, 1e-12);
    EXPECT_EQ(plot.peak_curve()->y_array(), top);
    EXPECT_EQ(plot.peak_curve()->z_array(), std::vector<double>(3, 1.0));

    // Lower levels: the markers hold where the bars were, fading.
    plot.setdata(fl, fh, fm, fc, std::vector<double>{-90.0, -60.0, -30.0});
    EXPECT_EQ(plot.peak_curve()->y_array(), top);
    EXPECT_EQ(plot.peak_curve()->z_array(), std::vector<double>(3, 0.975));
    EXPECT_NEAR(bars->y_array()[1], 1.0 - 20.0 / 60.0, 1e-12);
    // Below the floor the bar reaches past the bottom; the renderer clips it.
    EXPECT_NEAR(bars->y_array()[0], 1.0 + 10.0 / 60.0, 1e-12);

    // An empty range draws nothing but stays finite.
    plot.setspecrange(-50, -50);
    plot.setdata(fl, fh, fm, fc, std::vector<double>{-90.0, -50.0, -30.0});
    for (double v : bars->y_array())
        EXPECT_TRUE(std::isfinite(v));
    for (double v : bars->z_array())
        EXPECT_TRUE(std::isfinite(v));

    for (auto [k, title] :
         {std::pair{0, "PSD (dB)"}, {1, "PSD (dB A)"}, {2, "PSD (dB B)"}, {3, "PSD (dB C)"}}) {
        plot.setweighting(k);
        EXPECT_EQ(plot.view_model()->vertical_axis()->name(), title);
    }
}

class OctaveSettings : public veltrane::test::SettingsFixture {
protected:
    // A tenth of a second of a 1 kHz tone, so that bars are on screen.
    static void feed_tone(vv::OctaveSpectrum_Widget& widget) {
        Array2D block(1, veltrane::FRAMES_PER_BUFFER);
        for (int b = 0; b < 10; ++b) {
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                block(0, k) = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * (b * 512 + k) / 48000.0);
            widget.handle_new_data(block);
        }
    }
};

// The dialog's controls reach the analysis and the plot and log their
// changes; the values go through a settings file into a new widget.
TEST_F(OctaveSettings, DialogChangesApplyAndPersistThroughASettingsFile) {
    QWidget window;
    auto widget = std::make_unique<vv::OctaveSpectrum_Widget>(&window);
    QPointer<QDialog> dialog = widget->settings_dialog();
    EXPECT_EQ(dialog->parent(), &window);
    widget->settings_called(false);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    auto combo = [&](const char* name) { return dialog->findChild<QComboBox*>(name); };
    auto spin = [&](const char* name) { return dialog->findChild<QSpinBox*>(name); };
    EXPECT_EQ(combo("response_time")->currentIndex(), 3);

    veltrane::test::LogCapture log;
    combo("comboBox_bandsperoctave")->setCurrentIndex(3);
    spin("spinBox_specmin")->setValue(-90);
    spin("spinBox_specmax")->setValue(-10);
    combo("weighting")->setCurrentIndex(2);
    combo("response_time")->setCurrentIndex(4);
    EXPECT_EQ(log.count("bandsperoctavechanged slot 3 12"), 1);
    EXPECT_EQ(log.count("responsetimechanged slot 4 5"), 1);
    EXPECT_EQ(widget->filters().bandsperoctave(), 12);
    EXPECT_EQ(widget->spec_min(), -90.0);
    EXPECT_EQ(widget->spec_max(), -10.0);
    EXPECT_EQ(widget->weighting(), 2);
    EXPECT_EQ(widget->hist_data()->vertical_axis()->name(), "PSD (dB B)");
    EXPECT_EQ(widget->response_time(), 5.0);

    // The reference row's buttons are the widget's actions.
    feed_tone(*widget);
    dialog->findChild<QWidget*>("reference")->findChildren<QPushButton*>().at(0)->click();
    EXPECT_EQ(widget->plot()->reference().size(), 108u);

    {
        QSettings file(settingsDir() + "/octave.conf", QSettings::IniFormat);
        veltrane::QSettingsStore store(file);
        widget->saveState(store);
        EXPECT_EQ(file.allKeys(),
                  (QStringList{"Max", "Min", "averageCount", "averaging", "bandsPerOctave", "referenceBands",
                               "referenceLevels", "response_time", "weighting"}));
    }
    QSettings file(settingsDir() + "/octave.conf", QSettings::IniFormat);
    veltrane::QSettingsStore store(file);
    auto restored = std::make_unique<vv::OctaveSpectrum_Widget>(&window);
    restored->restoreState(store);
    EXPECT_EQ(restored->filters().bandsperoctave(), 12);
    EXPECT_EQ(restored->dispbuffers().size(), 108u);
    EXPECT_EQ(restored->spec_min(), -90.0);
    EXPECT_EQ(restored->spec_max(), -10.0);
    EXPECT_EQ(restored->weighting(), 2);
    EXPECT_EQ(restored->response_time(), 5.0);
    EXPECT_NEAR(restored->alpha(107), 1 - std::pow(0.35, 1 / (5.0 * 48000 + 1)), 1e-15);
    EXPECT_EQ(restored->plot()->reference(), widget->plot()->reference());
    EXPECT_EQ(restored->plot()->reference_trace().layout, 12);
    widget.reset();
    EXPECT_TRUE(dialog.isNull());
}

// Stored indexes outside their lists, or not numbers, keep the defaults: a
// bands-per-octave index of -1 would otherwise mean 3 * 2^-2 = 0.75 bands.
TEST_F(OctaveSettings, UnusableStoredValuesKeepTheDefaults) {
    const QVariant stored[] = {-1, 5, 99, "x", QVariant()};
    for (const QVariant& v : stored) {
        SCOPED_TRACE(v.toString().toStdString());
        QSettings file(settingsDir() + "/octave.conf", QSettings::IniFormat);
        file.clear();
        for (const char* key : {"bandsPerOctave", "weighting", "response_time"})
            file.setValue(key, v);
        file.setValue("Min", v.type() == QVariant::Int ? QVariant(500) : v);
        file.sync();
        veltrane::QSettingsStore store(file);
        vv::OctaveSpectrum_Widget widget(nullptr);
        widget.restoreState(store);
        EXPECT_EQ(widget.settings().integer("bandsPerOctave"), 1);
        EXPECT_EQ(widget.filters().bandsperoctave(), 3);
        EXPECT_EQ(widget.weighting(), 0);
        EXPECT_EQ(widget.response_time(), 1.0);
        EXPECT_EQ(widget.spec_min(), -80.0);
        widget.handle_new_data(Array2D(1, 512));
        EXPECT_EQ(widget.plot()->signal_curve()->y_array().size(), 27u);
    }
    // Counts the bank has no coefficients for never reach it.
    vv::OctaveSpectrum_Widget widget(nullptr);
    for (int bands : {0, 2, 48, -3})
        widget.setbandsperoctave(bands);
    EXPECT_EQ(widget.filters().bandsperoctave(), 3);
    EXPECT_EQ(widget.dispbuffers().size(), 27u);
    EXPECT_EQ(vv::OctaveSpectrum_Widget::bands_per_octave_for_index(-1), 0);
}

TEST_F(OctaveSettings, AHeldReferenceIsKeptInTheSettingsAndHiddenAtOtherBands) {
    vv::OctaveSpectrum_Widget widget(nullptr);
    vv::HistPlot& plot = *widget.plot();
    vp::HistPlot_Data& model = *widget.hist_data();
    const QList<QAction*> actions = widget.actions();
    ASSERT_EQ(actions.size(), 3);
    actions[0]->trigger();  // nothing shown yet
    EXPECT_TRUE(plot.reference().empty());

    Array2D block(1, veltrane::FRAMES_PER_BUFFER);
    const auto feed = [&](double seconds, double f) {
        for (int b = 0; b < int(seconds * 48000 / veltrane::FRAMES_PER_BUFFER); ++b) {
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                block(0, k) = 0.5 * std::sin(2 * std::numbers::pi * f * (b * 512 + k) / 48000.0);
            widget.handle_new_data(block);
        }
    };
    feed(1.0, 1000.0);
    actions[0]->trigger();
    EXPECT_EQ(model.plotItems(),
              (QList<QObject*>{plot.peak_curve(), plot.reference_curve(), plot.signal_curve()}));
    EXPECT_TRUE(model.show_legend());
    const std::vector<double> reference = plot.reference();
    ASSERT_EQ(reference.size(), 27u);
    // Across each bar at its top.
    const auto& bars = *plot.signal_curve();
    for (std::size_t b = 0; b < 27; ++b) {
        EXPECT_EQ(plot.reference_curve()->x_array()[2 * b], bars.x_left_array()[b]) << b;
        EXPECT_EQ(plot.reference_curve()->x_array()[2 * b + 1], bars.x_right_array()[b]) << b;
        EXPECT_NEAR(plot.reference_curve()->y_array()[2 * b], bars.y_array()[b], 0.005 / 60) << b;
    }
    feed(0.5, 250.0);
    const auto rows = veltrane::test::csv_rows(widget.export_csv());
    ASSERT_EQ(rows[0].back(), "reference_db");
    for (std::size_t b = 0; b < 27; ++b)
        EXPECT_EQ(std::stod(rows[b + 1][6]), reference[b]) << b;

    QSettings file(settingsDir() + "/octave.conf", QSettings::IniFormat);
    veltrane::QSettingsStore store(file);
    widget.saveState(store);
    {
        vv::OctaveSpectrum_Widget restored(nullptr);
        restored.restoreState(store);
        EXPECT_EQ(restored.plot()->reference(), reference);
        EXPECT_EQ(restored.plot()->reference_curve()->y_array(), plot.reference_curve()->y_array());
        EXPECT_TRUE(restored.hist_data()->plotItems().contains(restored.plot()->reference_curve()));
    }
    // Restored at other bands, or stored for other bands: kept, hidden with
    // a note in its legend entry. Levels that are not one per band of their
    // count: dropped.
    for (auto [bands_index, reference_bands, kept] : {std::tuple{2, 3, true}, {1, 6, false}, {1, 5, false}}) {
        SCOPED_TRACE(testing::Message() << bands_index << " " << reference_bands);
        file.setValue("bandsPerOctave", bands_index);
        file.setValue("referenceBands", reference_bands);
        vv::OctaveSpectrum_Widget restored(nullptr);
        restored.restoreState(store);
        EXPECT_TRUE(restored.plot()->reference().empty());
        EXPECT_EQ(restored.plot()->reference_kept(), kept);
        if (kept) {
            EXPECT_EQ(restored.plot()->reference_curve()->name(),
                      "Reference (taken at 3 bands per octave, hidden)");
        }
    }

    widget.settings().set("bandsPerOctave", 2);
    EXPECT_TRUE(plot.reference().empty());
    EXPECT_TRUE(model.plotItems().contains(plot.reference_curve()));
    EXPECT_TRUE(plot.reference_curve()->x_array().empty());
    EXPECT_EQ(model.note(), "Reference hidden: taken at 3 bands per octave");
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv())[0].size(), 6u);
    widget.settings().set("bandsPerOctave", 1);
    EXPECT_EQ(plot.reference(), reference);
    actions[1]->trigger();
    EXPECT_FALSE(plot.reference_kept());
    EXPECT_FALSE(actions[1]->isEnabled());
}

// A reference stored by a version with base-two bands belongs to bands that
// no longer exist: it is dropped with a note, and the next save forgets it.
TEST_F(OctaveSettings, AReferenceOnBaseTwoBandsIsClearedWithANote) {
    QSettings file(settingsDir() + "/octave.conf", QSettings::IniFormat);
    file.setValue("bandsPerOctave", 1);  // 3
    file.setValue("referenceBandsPerOctave", 3);
    QStringList levels;
    for (int b = 0; b < 27; ++b)
        levels << QString::number(-40 - b);
    file.setValue("referenceLevels", levels.join(' '));
    veltrane::QSettingsStore store(file);
    {
        vv::OctaveSpectrum_Widget widget(nullptr);
        widget.restoreState(store);
        EXPECT_TRUE(widget.plot()->reference().empty());
        EXPECT_EQ(widget.hist_data()->note(), "Reference cleared: band centres changed");
        EXPECT_FALSE(widget.actions()[1]->isEnabled());
        widget.saveState(store);
    }
    vv::OctaveSpectrum_Widget again(nullptr);
    again.restoreState(store);
    EXPECT_EQ(again.hist_data()->note(), "");
}

// Min above Max draws the same bars as the bounds in order, as the FFT
// Spectrum does: the lower bound is the floor.
TEST_F(OctaveTest, MinAboveMaxSwapsTheBounds) {
    feed(1.0, sine(1000.0, 0.1));
    const std::vector<double> ordered = widget.plot()->signal_curve()->y_array();
    set("Min", -20);
    set("Max", -80);
    EXPECT_EQ(widget.spec_min(), -20.0);
    const auto* v = widget.hist_data()->vertical_axis()->coordinate_transform();
    EXPECT_DOUBLE_EQ(v->coord_min(), -80.0);
    EXPECT_DOUBLE_EQ(v->coord_max(), -20.0);
    widget.plot()->setdata(widget.filters().flow(), widget.filters().fhigh(), widget.filters().fi(), {},
                           std::vector<double>(27, -50.0));
    for (double h : widget.plot()->signal_curve()->y_array())
        EXPECT_NEAR(h, 0.5, 1e-12);
    feed(0.011, sine(1000.0, 0.1));
    const std::vector<double> swapped = widget.plot()->signal_curve()->y_array();
    ASSERT_EQ(swapped.size(), ordered.size());
    for (std::size_t b = 0; b < swapped.size(); ++b)
        EXPECT_NEAR(swapped[b], ordered[b], 0.01) << b;
}

}  // namespace
