#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "core/array2d.h"
#include "views/slm/frequencyweighting.h"
#include "views/slm/soundlevelanalysis.h"

namespace vv = veltrane::views;
using FW = vv::FrequencyWeighting::Type;

namespace {

constexpr double kFs = 48000.0;
constexpr double kPi = std::numbers::pi;
constexpr int kA = 0, kC = 1, kZ = 2;
constexpr int kF = 0, kS = 1, kI = 2;

// The analogue weightings of IEC 61672-1 from its pole frequencies,
// normalised to 0 dB at 1 kHz.
double analogue_db(FW type, double f) {
    const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
    const auto raw = [&](double x) {
        const double x2 = x * x;
        double r = f4 * f4 * x2 / ((x2 + f1 * f1) * (x2 + f4 * f4));
        if (type == FW::A)
            r *= x2 / (std::sqrt(x2 + f2 * f2) * std::sqrt(x2 + f3 * f3));
        return 20.0 * std::log10(r);
    };
    return type == FW::Z ? 0.0 : raw(f) - raw(1000.0);
}

// Feeds a signal x(n) of global sample index n to the analysis in blocks,
// one or two channels (the second scaled by `second`).
struct Feeder {
    vv::SoundLevelAnalysis& analysis;
    int channels = 1;
    int block = 512;
    double second = 1.0;
    long long n = 0;

    void frames(long long count, const std::function<double(long long)>& x) {
        veltrane::Array2D b;
        for (long long done = 0; done < count;) {
            const int len = static_cast<int>(std::min<long long>(block, count - done));
            b.resize(std::size_t(channels), std::size_t(len));
            for (int k = 0; k < len; ++k) {
                const double v = x(n + k);
                for (int c = 0; c < channels; ++c)
                    b(std::size_t(c), std::size_t(k)) = c == 0 ? v : v * second;
            }
            analysis.process(b);
            n += len;
            done += len;
        }
    }
    void seconds(double s, const std::function<double(long long)>& x) { frames(std::llround(s * kFs), x); }
    void tone(double s, double f, double amplitude) {
        seconds(s, [=](long long i) { return amplitude * std::sin(2.0 * kPi * f * double(i) / kFs); });
    }
    void silence(double s) {
        seconds(s, [](long long) { return 0.0; });
    }
};

// The level of a sine of this amplitude, dB FS (mean square).
double sine_db(double amplitude) {
    return 20.0 * std::log10(amplitude) - 10.0 * std::log10(2.0);
}
double sine_amplitude(double db) {
    return std::sqrt(2.0) * std::pow(10.0, db / 20.0);
}

// The gain of the filter itself for a steady sine: 0.5 s to settle, then
// the output over a whole number of cycles (at least one second), fed in
// blocks of 512.
double steady_gain_db(vv::FrequencyWeighting& w, double f) {
    const long long settle = 24000;
    const long long measured = std::llround(std::ceil(f) * kFs / f);
    std::vector<double> x(std::size_t(settle + measured));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2.0 * kPi * f * double(i) / kFs);
    std::vector<double> y = x;
    for (std::size_t i = 0; i < y.size(); i += 512)
        w.process(std::span(y).subspan(i, std::min<std::size_t>(512, y.size() - i)));
    double in = 0.0, out = 0.0;
    for (std::size_t i = std::size_t(settle); i < x.size(); ++i) {
        in += x[i] * x[i];
        out += y[i] * y[i];
    }
    return 10.0 * std::log10(out / in);
}

// IEC 61672-1 table of frequency weightings at the nominal one-third-octave
// frequencies with the class 1 acceptance limits (-inf: no lower limit).
struct WeightingRow {
    double nominal;
    double a;
    double c;
    double plus;
    double minus;
};
constexpr double kNoLimit = std::numeric_limits<double>::infinity();
const WeightingRow kWeightingTable[] = {
    {10, -70.4, -14.3, 3.5, kNoLimit},   {12.5, -63.4, -11.2, 3.0, kNoLimit}, {16, -56.7, -8.5, 2.5, 4.5},
    {20, -50.5, -6.2, 2.5, 2.5},         {25, -44.7, -4.4, 2.5, 2.0},         {31.5, -39.4, -3.0, 2.0, 2.0},
    {40, -34.6, -2.0, 1.5, 1.5},         {50, -30.2, -1.3, 1.5, 1.5},         {63, -26.2, -0.8, 1.5, 1.5},
    {80, -22.5, -0.5, 1.5, 1.5},         {100, -19.1, -0.3, 1.5, 1.5},        {125, -16.1, -0.2, 1.5, 1.5},
    {160, -13.4, -0.1, 1.5, 1.5},        {200, -10.9, 0.0, 1.4, 1.4},         {250, -8.6, 0.0, 1.4, 1.4},
    {315, -6.6, 0.0, 1.4, 1.4},          {400, -4.8, 0.0, 1.4, 1.4},          {500, -3.2, 0.0, 1.4, 1.4},
    {630, -1.9, 0.0, 1.4, 1.4},          {800, -0.8, 0.0, 1.4, 1.4},          {1000, 0.0, 0.0, 1.1, 1.1},
    {1250, 0.6, 0.0, 1.4, 1.4},          {1600, 1.0, -0.1, 1.6, 1.6},         {2000, 1.2, -0.2, 1.6, 1.6},
    {2500, 1.3, -0.3, 1.6, 1.6},         {3150, 1.2, -0.5, 1.6, 1.6},         {4000, 1.0, -0.8, 1.6, 1.6},
    {5000, 0.5, -1.3, 2.1, 2.1},         {6300, -0.1, -2.0, 2.1, 2.6},        {8000, -1.1, -3.0, 2.1, 3.1},
    {10000, -2.5, -4.4, 2.6, 3.6},       {12500, -4.3, -6.2, 3.0, 6.0},       {16000, -6.6, -8.5, 3.5, 17.0},
    {20000, -9.3, -11.2, 4.0, kNoLimit},
};

}  // namespace

// The steady-state response at each nominal frequency (measured at the
// exact base-ten frequency, from which the table was computed): within the
// class 1 limits of the tabulated weighting, and much closer to the
// analogue expression: 0.3 dB up to 10 kHz, 1 dB up to 16 kHz.
TEST(FrequencyWeighting, SteadySineResponseMeetsTheTableAndTheAnalogueCurve) {
    int n = -20;
    for (const WeightingRow& row : kWeightingTable) {
        const double f = 1000.0 * std::pow(10.0, n++ / 10.0);
        for (const FW type : {FW::A, FW::C, FW::Z}) {
            SCOPED_TRACE(testing::Message() << "f " << row.nominal << " Hz, weighting " << int(type));
            vv::FrequencyWeighting w(type);
            const double got = steady_gain_db(w, f);
            const double tabulated = type == FW::A ? row.a : type == FW::C ? row.c : 0.0;
            EXPECT_LE(got, tabulated + row.plus);
            EXPECT_GE(got, tabulated - row.minus);
            const double limit = f <= 10001.0 ? 0.3 : f <= 16001.0 ? 1.0 : kNoLimit;
            EXPECT_NEAR(got, analogue_db(type, f), limit);
            // The exact response of the sections agrees with the sine.
            EXPECT_NEAR(20.0 * std::log10(std::abs(w.response(f))), got, 0.01);
        }
    }
}

// A 4 kHz tone burst of whole cycles against the steady tone: the maximum
// of the F, S and I weighted levels is 10 log10(1 - e^(-T / tau)) and the
// sound exposure level is LA + 10 log10(T / 1 s), within the class 1
// limits of IEC 61672-1 (I: the same closed form with its 35 ms rise), and
// within 0.1 dB of the closed forms for bursts of 1 ms and more, which is
// where a wrong time constant would hide inside the limits.
TEST(SoundLevelAnalysis, ToneBurstsMatchTheReferenceResponses) {
    const double amplitude = 0.5;
    vv::SoundLevelAnalysis steady;
    Feeder s{steady};
    s.tone(1.0, 4000.0, amplitude);
    steady.reset();
    s.tone(2.0, 4000.0, amplitude);
    const double la = steady.read().channel[0].leq[kA];

    struct Burst {
        double ms;
        double plus;
        double minus;
    };
    const Burst bursts[] = {{1000, 0.5, 0.5}, {500, 0.5, 0.5}, {200, 0.5, 0.5}, {100, 1.0, 1.0},
                            {50, 1.0, 1.0},   {20, 1.0, 1.0},  {10, 1.0, 1.0},  {5, 1.0, 1.0},
                            {2, 1.0, 1.5},    {1, 1.0, 2.0},   {0.5, 1.0, 2.5}, {0.25, 1.0, 3.0}};
    const double taus[] = {0.125, 1.0, 0.035};
    for (const Burst& b : bursts) {
        SCOPED_TRACE(testing::Message() << "burst " << b.ms << " ms");
        vv::SoundLevelAnalysis analysis;
        Feeder feed{analysis};
        const double t = b.ms / 1000.0;
        const long long frames = std::llround(t * kFs);
        feed.frames(frames,
                    [&](long long i) { return amplitude * std::sin(2.0 * kPi * 4000.0 * double(i) / kFs); });
        feed.silence(3.0);
        const auto r = analysis.read().channel[0];
        for (int tw : {kF, kS, kI}) {
            if (tw == kS && b.ms < 2)
                continue;  // outside the table for S
            SCOPED_TRACE(testing::Message() << "time weighting " << tw);
            const double want = 10.0 * std::log10(1.0 - std::exp(-t / taus[tw]));
            const double got = r.max[kA][tw] - la;
            EXPECT_LE(got, want + b.plus);
            EXPECT_GE(got, want - b.minus);
            if (b.ms >= 1) {
                EXPECT_NEAR(got, want, 0.1);
            }
        }
        const double exposure = 10.0 * std::log10(t);
        EXPECT_LE(r.lae - la, exposure + b.plus);
        EXPECT_GE(r.lae - la, exposure - b.minus);
        if (b.ms >= 1) {
            EXPECT_NEAR(r.lae - la, exposure, 0.1);
        }
    }
}

// After a steady tone stops, LAF falls at 10 log10(e) / 0.125 s = 34.7 dB/s
// and LAS at 4.34 dB/s, while the impulse hold falls at 2.9 dB/s.
TEST(SoundLevelAnalysis, DecayRatesOfTheTimeWeightings) {
    vv::SoundLevelAnalysis analysis;
    Feeder feed{analysis};
    feed.tone(10.0, 1000.0, 0.5);
    const auto before = analysis.read().channel[0].level[kA];
    feed.silence(0.5);
    const auto after = analysis.read().channel[0].level[kA];
    const double log_e = 10.0 * std::log10(std::numbers::e);
    EXPECT_NEAR(before[kF] - after[kF], 0.5 * log_e / 0.125, 0.1);
    EXPECT_NEAR(before[kS] - after[kS], 0.5 * log_e / 1.0, 0.05);
    EXPECT_NEAR(before[kI] - after[kI], 0.5 * log_e / 1.5, 0.05);
}

// A 1 kHz tone (0 dB in every weighting) 10 dB quieter after 4 s: Leq since
// reset is the energy mean of both parts; the sliding interval holds only
// what fell into it, and keeps its history across a change of interval.
TEST(SoundLevelAnalysis, LeqOfASteppedLevelSinceResetAndOverTheInterval) {
    vv::SoundLevelAnalysis analysis;
    analysis.set_interval(1);  // 10 s
    Feeder feed{analysis};
    const double loud = -20.0, quiet = -30.0;
    const auto mean_db = [&](double t_loud, double t_quiet) {
        return 10.0 *
               std::log10((t_loud * std::pow(10.0, loud / 10.0) + t_quiet * std::pow(10.0, quiet / 10.0)) /
                          (t_loud + t_quiet));
    };
    feed.tone(4.0, 1000.0, sine_amplitude(loud));
    feed.tone(8.0, 1000.0, sine_amplitude(quiet));
    auto r = analysis.read();
    EXPECT_DOUBLE_EQ(r.elapsed_seconds, 12.0);
    EXPECT_EQ(r.interval_seconds, 10.0);
    for (int w : {kA, kC, kZ}) {
        SCOPED_TRACE(testing::Message() << "weighting " << w);
        EXPECT_NEAR(r.channel[0].leq[w], mean_db(4.0, 8.0), 0.02);
        EXPECT_NEAR(r.channel[0].leq_interval[w], mean_db(2.0, 8.0), 0.02);
    }
    EXPECT_NEAR(r.channel[0].lae, mean_db(4.0, 8.0) + 10.0 * std::log10(12.0), 0.02);

    analysis.set_interval(0);  // 1 s: only the quiet part
    EXPECT_NEAR(analysis.read().channel[0].leq_interval[kA], quiet, 0.02);
    analysis.set_interval(2);  // 1 min: everything since reset
    EXPECT_NEAR(analysis.read().channel[0].leq_interval[kA], mean_db(4.0, 8.0), 0.02);

    // The ring turns over (15 min) and the running sum stays exact.
    analysis.set_interval(0);
    feed.tone(901.0, 1000.0, sine_amplitude(quiet));
    r = analysis.read();
    EXPECT_NEAR(r.channel[0].leq_interval[kA], quiet, 0.01);
    EXPECT_NEAR(r.channel[0].leq[kA], mean_db(4.0, 909.0), 0.01);
}

// LAF holds -20, -30, -40, -50 and -60 dB for 5, 25, 35, 27 and 8 per cent
// of 200 s (in pieces, in no particular order): the level exceeded for 1,
// 10, 50, 90 and 95 per cent of the time follows.
TEST(SoundLevelAnalysis, StatisticalLevelsOfAKnownLevelDistribution) {
    vv::SoundLevelAnalysis analysis;
    Feeder feed{analysis};
    const struct {
        double db;
        double seconds;
    } pieces[] = {{-40, 40}, {-20, 5},  {-60, 8}, {-30, 25}, {-50, 27},
                  {-30, 25}, {-40, 30}, {-20, 5}, {-60, 8},  {-50, 27}};
    for (const auto& p : pieces)
        feed.tone(p.seconds, 1000.0, sine_amplitude(p.db));
    const auto r = analysis.read().channel[0];
    const double expected[] = {-20, -30, -40, -50, -60};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(r.percentiles[std::size_t(k)], expected[k], 0.06)
            << "L" << vv::SoundLevelAnalysis::kPercentiles[std::size_t(k)];
}

// LCpeak - LC for the single cycles and half cycles of IEC 61672-1 (class 1
// limits, and within the table's rounding), and the peak of a steady 100 Hz sine: its amplitude through the
// C weighting's gain there (independent analogue value), unweighted for Z.
TEST(SoundLevelAnalysis, PeakLevelsOfKnownWaveforms) {
    const double amplitude = 0.5;
    struct Case {
        double f;
        double cycles;
        double sign;
        double want;
        double tolerance;
    };
    const Case cases[] = {
        {31.5, 1.0, 1.0, 2.5, 2.0}, {500, 1.0, 1.0, 3.5, 1.0},  {8000, 1.0, 1.0, 3.4, 2.0},
        {500, 0.5, 1.0, 2.4, 1.0},  {500, 0.5, -1.0, 2.4, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cycles << " cycles of " << c.f << " Hz, sign " << c.sign);
        vv::SoundLevelAnalysis steady;
        Feeder s{steady};
        s.tone(1.0, c.f, amplitude);
        steady.reset();
        s.tone(2.0, c.f, amplitude);
        const double lc = steady.read().channel[0].leq[kC];

        vv::SoundLevelAnalysis analysis;
        Feeder feed{analysis};
        const double period = kFs / c.f;
        const long long frames = std::llround(c.cycles * period);
        feed.frames(frames, [&](long long i) {
            return c.sign * amplitude * std::sin(2.0 * kPi * double(i) / period);
        });
        feed.silence(0.5);
        const double got = analysis.read().channel[0].peak[kC] - lc;
        EXPECT_NEAR(got, c.want, c.tolerance);
        // The table's values are the exact responses rounded to 0.1 dB.
        EXPECT_NEAR(got, c.want, 0.1);
    }

    vv::SoundLevelAnalysis analysis;
    Feeder feed{analysis};
    feed.tone(1.0, 100.0, amplitude);
    analysis.reset();  // past the onset's transient
    feed.tone(1.0, 100.0, amplitude);
    const auto r = analysis.read().channel[0];
    EXPECT_NEAR(r.peak[kC], 20.0 * std::log10(amplitude) + analogue_db(FW::C, 100.0), 0.02);
    EXPECT_NEAR(r.peak[kZ], 20.0 * std::log10(amplitude), 0.001);
}

// Overload latches per channel at -0.1 dB FS until reset; reset restarts
// what is measured since reset but not the time weightings; the channels
// are measured apart; the offset adds to every level.
TEST(SoundLevelAnalysis, OverloadResetChannelsAndOffset) {
    vv::SoundLevelAnalysis analysis;
    Feeder feed{analysis, 2};
    feed.second = 0.0;
    const double threshold = std::pow(10.0, -0.1 / 20.0);
    feed.tone(6.0, 1000.0, 0.1);
    feed.frames(1, [&](long long) { return threshold * 0.999; });
    EXPECT_FALSE(analysis.read().channel[0].overload);
    feed.frames(1, [&](long long) { return -threshold; });
    feed.tone(3.0, 1000.0, 0.01);
    auto r = analysis.read();
    EXPECT_TRUE(r.channel[0].overload);
    EXPECT_FALSE(r.channel[1].overload);
    // The second channel is silent: -infinity everywhere.
    EXPECT_EQ(r.channel[1].level[kZ][kF], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.channel[1].leq[kA], -std::numeric_limits<double>::infinity());
    // The minimum ignores the rise from silence at the start.
    EXPECT_NEAR(r.channel[0].min[kA][kF], sine_db(0.01), 0.05);
    EXPECT_NEAR(r.channel[0].max[kA][kF], sine_db(0.1), 0.2);
    EXPECT_NEAR(r.channel[0].peak[kZ], -0.1, 1e-9);

    const double laf = r.channel[0].level[kA][kF];
    analysis.reset();
    r = analysis.read();
    EXPECT_FALSE(r.channel[0].overload);
    EXPECT_EQ(r.elapsed_seconds, 0.0);
    EXPECT_EQ(r.channel[0].level[kA][kF], laf);
    EXPECT_EQ(r.channel[0].leq[kA], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.channel[0].percentiles[2], -std::numeric_limits<double>::infinity());
    feed.tone(2.0, 1000.0, 0.01);
    r = analysis.read();
    EXPECT_NEAR(r.channel[0].max[kA][kF], sine_db(0.01), 0.05);
    EXPECT_NEAR(r.channel[0].min[kA][kF], sine_db(0.01), 0.05);
    EXPECT_NEAR(r.channel[0].leq[kZ], sine_db(0.01), 0.01);
    EXPECT_NEAR(r.channel[0].peak[kZ], 20.0 * std::log10(0.01), 0.01);

    analysis.set_offset_db(0, 94.0);
    const auto o = analysis.read();
    const auto shifted = [](double with, double without) {
        EXPECT_TRUE(std::isfinite(without));
        EXPECT_NEAR(with - without, 94.0, 1e-9);
    };
    for (int w : {kA, kC, kZ}) {
        for (int t : {kF, kS, kI}) {
            shifted(o.channel[0].level[w][t], r.channel[0].level[w][t]);
            shifted(o.channel[0].max[w][t], r.channel[0].max[w][t]);
            shifted(o.channel[0].min[w][t], r.channel[0].min[w][t]);
        }
        shifted(o.channel[0].peak[w], r.channel[0].peak[w]);
        shifted(o.channel[0].leq[w], r.channel[0].leq[w]);
        shifted(o.channel[0].leq_interval[w], r.channel[0].leq_interval[w]);
    }
    shifted(o.channel[0].lae, r.channel[0].lae);
    for (std::size_t k = 0; k < 5; ++k)
        shifted(o.channel[0].percentiles[k], r.channel[0].percentiles[k]);
}

// The same samples in blocks of any size read the same: the 100 ms slots
// and the start of the minima fall inside blocks.
TEST(SoundLevelAnalysis, BlockSizeDoesNotChangeTheReading) {
    const auto x = [](long long i) {
        const double t = double(i) / kFs;
        return (0.05 + 0.04 * std::sin(2.0 * kPi * 0.3 * t)) * std::sin(2.0 * kPi * 440.0 * t);
    };
    vv::SoundLevelAnalysis a, b;
    Feeder fa{a, 2};
    Feeder fb{b, 2};
    fa.second = fb.second = 0.5;
    fb.block = 4801;
    fa.seconds(7.3, x);
    fb.seconds(7.3, x);
    const auto ra = a.read(), rb = b.read();
    for (int ch = 0; ch < 2; ++ch) {
        const auto &p = ra.channel[std::size_t(ch)], &q = rb.channel[std::size_t(ch)];
        for (int w : {kA, kC, kZ}) {
            for (int t : {kF, kS, kI}) {
                EXPECT_NEAR(p.level[w][t], q.level[w][t], 1e-9);
                EXPECT_NEAR(p.max[w][t], q.max[w][t], 1e-9);
                EXPECT_NEAR(p.min[w][t], q.min[w][t], 1e-9);
            }
            EXPECT_NEAR(p.leq[w], q.leq[w], 1e-9);
            EXPECT_NEAR(p.leq_interval[w], q.leq_interval[w], 1e-9);
            EXPECT_EQ(p.peak[w], q.peak[w]);
        }
        EXPECT_EQ(p.percentiles, q.percentiles);
    }
    // One channel after two starts anew.
    Feeder mono{a};
    EXPECT_EQ(a.channels(), 2);
    mono.seconds(0.1, x);
    EXPECT_EQ(a.channels(), 1);
    EXPECT_NEAR(a.elapsed_seconds(), 0.1, 1e-12);
}
