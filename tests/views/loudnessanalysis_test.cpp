// The loudness analysis against the synthetic test signals of EBU Tech 3341
// (loudness and true peak) and Tech 3342 (loudness range), generated here
// from their definitions, with the documents' tolerances. Levels in dBFS
// are sine peak amplitudes; a 1 kHz sine on both channels at L dBFS reads
// L LUFS.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "core/array2d.h"
#include "views/loudness/loudnessanalysis.h"

namespace vv = veltrane::views;

namespace {

constexpr double kFs = vv::LoudnessAnalysis::kSampleRate;
constexpr std::size_t kBlock = 512;
constexpr double kNone = -std::numeric_limits<double>::infinity();

double amplitude(double dbfs) {
    return std::pow(10.0, dbfs / 20.0);
}

// A stretch of 1 kHz sine at one level; the phase runs on across sections.
struct Section {
    double dbfs;
    double seconds;
};

// Frame n of the sections (repeated `times`), 0 after their end.
std::function<double(long long)> sine_sections(std::vector<Section> sections, int times = 1) {
    std::vector<long long> ends;
    std::vector<double> gains;
    long long end = 0;
    for (int t = 0; t < times; ++t)
        for (const Section& s : sections) {
            end += std::llround(s.seconds * kFs);
            ends.push_back(end);
            gains.push_back(amplitude(s.dbfs));
        }
    return [ends, gains](long long n) {
        const auto it = std::upper_bound(ends.begin(), ends.end(), n);
        if (it == ends.end())
            return 0.0;
        return gains[std::size_t(it - ends.begin())] *
               std::sin(2.0 * std::numbers::pi * 1000.0 * double(n) / kFs);
    };
}

long long frames_of(const std::vector<Section>& sections, int times = 1) {
    long long n = 0;
    for (const Section& s : sections)
        n += std::llround(s.seconds * kFs);
    return n * times;
}

// Feeds `frames` frames of `signal` on `channels` identical channels in
// blocks of 512, as captured, calling `after` after every block.
void feed(vv::LoudnessAnalysis& analysis, long long frames, int channels,
          const std::function<double(long long)>& signal,
          const std::function<void(const vv::LoudnessAnalysis&)>& after = {}) {
    veltrane::Array2D block(std::size_t(channels), kBlock);
    for (long long begin = 0; begin < frames; begin += kBlock) {
        const std::size_t n = std::size_t(std::min<long long>(kBlock, frames - begin));
        if (n != block.cols())
            block = veltrane::Array2D(std::size_t(channels), n);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = signal(begin + (long long)i);
            for (int c = 0; c < channels; ++c)
                block(std::size_t(c), i) = v;
        }
        analysis.process(block.view());
        if (after)
            after(analysis);
    }
}

struct LoudnessCase {
    const char* name;
    std::vector<Section> sections;
    // NaN where the case says nothing of the quantity.
    double momentary, short_term, integrated;
};

// Tech 3341, the stereo cases: steady tones, and tone sequences whose quiet
// sections the absolute (-70 LUFS) and relative (-10 LU) gates must drop.
TEST(LoudnessAnalysisTest, Tech3341LoudnessOfTonesWithinATenthOfALu) {
    const double x = std::nan("");
    const std::vector<LoudnessCase> cases = {
        {"1: -23 dBFS", {{-23.0, 20.0}}, -23.0, -23.0, -23.0},
        {"2: -33 dBFS", {{-33.0, 20.0}}, -33.0, -33.0, -33.0},
        {"3: -36/-23/-36", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, x, x, -23.0},
        {"4: -72/-36/-23/-36/-72",
         {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}},
         x,
         x,
         -23.0},
        {"5: -26/-20/-26", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, x, x, -23.0},
    };
    for (const LoudnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        vv::LoudnessAnalysis analysis;
        feed(analysis, frames_of(c.sections), 2, sine_sections(c.sections));
        const vv::LoudnessReading r = analysis.read();
        if (!std::isnan(c.momentary)) {
            EXPECT_NEAR(r.momentary, c.momentary, 0.1);
        }
        if (!std::isnan(c.short_term)) {
            EXPECT_NEAR(r.short_term, c.short_term, 0.1);
        }
        EXPECT_NEAR(r.integrated, c.integrated, 0.1);
        EXPECT_EQ(r.channels, 2);
        EXPECT_DOUBLE_EQ(r.programme_seconds, double(frames_of(c.sections)) / kFs);
    }
}

// Tech 3341's alternating bursts: 1.34 s at -20 dBFS and 1.66 s at -30 dBFS
// fill exactly one 3 s short-term window, 0.18 s and 0.22 s one 400 ms
// momentary window, so the windowed loudness is the same wherever the window
// sits: 10 log10 of the mean square of the period (-23.0 and -22.97).
TEST(LoudnessAnalysisTest, Tech3341AlternatingBurstsHoldTheWindowedLoudness) {
    struct Case {
        const char* name;
        std::vector<Section> period;
        int times;
        bool short_term;
        double settled_after;
    };
    const std::vector<Case> cases = {
        {"short-term 1.34/1.66 s", {{-20.0, 1.34}, {-30.0, 1.66}}, 5, true, 3.0},
        {"momentary 0.18/0.22 s", {{-20.0, 0.18}, {-30.0, 0.22}}, 25, false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double energy = 0.0, seconds = 0.0;
        for (const Section& s : c.period) {
            energy += s.seconds * std::pow(10.0, s.dbfs / 10.0);
            seconds += s.seconds;
        }
        const double expected = 10.0 * std::log10(energy / seconds);
        double lowest = 0.0, highest = -1000.0;
        vv::LoudnessAnalysis analysis;
        feed(analysis, frames_of(c.period, c.times), 2, sine_sections(c.period, c.times),
             [&](const vv::LoudnessAnalysis& a) {
                 if (a.programme_seconds() < c.settled_after)
                     return;
                 const vv::LoudnessReading r = a.read();
                 const double v = c.short_term ? r.short_term : r.momentary;
                 lowest = std::min(lowest, v);
                 highest = std::max(highest, v);
             });
        EXPECT_NEAR(lowest, expected, 0.1);
        EXPECT_NEAR(highest, expected, 0.1);
    }
}

// Tech 3341's 48 kHz true-peak cases: a sine at a quarter of the sample rate,
// peak -6 dBFS, starting at a phase that puts every sample below the peak
// (down to 3 dB at 45 degrees). The true peak still reads -6 dBTP
// (+0.2/-0.4 dB); the sample peak is the largest sample, max(|sin|, |cos|)
// of the phase.
TEST(LoudnessAnalysisTest, Tech3341TruePeakOfQuarterRateSines) {
    for (const double degrees : {0.0, 45.0, 60.0, 67.5, 88.2}) {
        SCOPED_TRACE(degrees);
        const double phase = degrees * std::numbers::pi / 180.0;
        const double a = amplitude(-6.0);
        vv::LoudnessAnalysis analysis;
        feed(analysis, std::llround(kFs), 2,
             [&](long long n) { return a * std::sin(std::numbers::pi / 2.0 * double(n) + phase); });
        const vv::LoudnessReading r = analysis.read();
        const double sample_peak =
            20.0 * std::log10(a * std::max(std::abs(std::sin(phase)), std::abs(std::cos(phase))));
        for (int c = 0; c < 2; ++c) {
            EXPECT_GE(r.true_peak[c], -6.0 - 0.4) << c;
            EXPECT_LE(r.true_peak[c], -6.0 + 0.2) << c;
            EXPECT_NEAR(r.sample_peak[c], sample_peak, 0.01) << c;
        }
    }
}

// Tech 3342, cases 1 to 4: tone sections 20 s each; the quietest of case 4
// lies under the relative gate (-20 LU) and does not count.
TEST(LoudnessAnalysisTest, Tech3342LoudnessRangeWithinOneLu) {
    struct Case {
        std::vector<Section> sections;
        double range;
    };
    const std::vector<Case> cases = {
        {{{-20.0, 20.0}, {-30.0, 20.0}}, 10.0},
        {{{-20.0, 20.0}, {-15.0, 20.0}}, 5.0},
        {{{-40.0, 20.0}, {-20.0, 20.0}}, 20.0},
        {{{-50.0, 20.0}, {-35.0, 20.0}, {-20.0, 20.0}, {-35.0, 20.0}, {-50.0, 20.0}}, 15.0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i + 1);
        vv::LoudnessAnalysis analysis;
        feed(analysis, frames_of(cases[i].sections), 2, sine_sections(cases[i].sections));
        EXPECT_NEAR(analysis.read().range, cases[i].range, 1.0);
    }
}

// One channel counts as the centre loudspeaker: 3.01 dB under the same
// signal on left and right. As dual mono it counts on both: level with the
// stereo reading, 3.01 dB over the plain mono one. The integrated loudness
// comes from a histogram of 0.1 LU bins, so two readings of it may differ by
// up to one bin more.
TEST(LoudnessAnalysisTest, OneChannelAsMonoAndAsDualMono) {
    const std::vector<Section> tone = {{-23.0, 5.0}};
    const long long frames = frames_of(tone);
    vv::LoudnessAnalysis stereo, mono, dual(true);
    feed(stereo, frames, 2, sine_sections(tone));
    feed(mono, frames, 1, sine_sections(tone));
    feed(dual, frames, 1, sine_sections(tone));
    const vv::LoudnessReading s = stereo.read(), m = mono.read(), d = dual.read();
    const double three = 10.0 * std::log10(2.0);  // 3.01 dB
    EXPECT_EQ(m.channels, 1);
    EXPECT_NEAR(m.momentary, s.momentary - three, 0.05);
    EXPECT_NEAR(m.short_term, s.short_term - three, 0.05);
    EXPECT_NEAR(m.integrated, s.integrated - three, 0.1);
    EXPECT_NEAR(d.momentary, m.momentary + three, 0.05);
    EXPECT_NEAR(d.short_term, m.short_term + three, 0.05);
    EXPECT_NEAR(d.max_momentary, m.max_momentary + three, 0.05);
    EXPECT_NEAR(d.integrated, m.integrated + three, 0.1);
    EXPECT_NEAR(d.integrated, -23.0, 0.1);
    // Peaks are per channel and do not depend on the loudspeaker.
    EXPECT_NEAR(d.sample_peak[0], -23.0, 0.01);
    EXPECT_EQ(d.sample_peak[1], kNone);
    EXPECT_EQ(d.true_peak[1], kNone);
}

// Each quantity reads none until its window holds programme; silence reads
// none throughout and no range.
TEST(LoudnessAnalysisTest, NothingUntilTheWindowsHoldProgramme) {
    vv::LoudnessAnalysis analysis;
    EXPECT_EQ(analysis.read().momentary, kNone);
    EXPECT_EQ(analysis.read().channels, 0);

    const std::vector<Section> tone = {{-23.0, 4.0}};
    std::vector<double> momentary, short_term;
    feed(analysis, frames_of(tone), 2, sine_sections(tone), [&](const vv::LoudnessAnalysis& a) {
        const vv::LoudnessReading r = a.read();
        const double t = a.programme_seconds();
        if (t < 0.4) {
            EXPECT_EQ(r.momentary, kNone) << t;
        } else if (t >= 0.41) {
            EXPECT_NEAR(r.momentary, -23.0, 0.1) << t;
        }
        if (t < 3.0) {
            EXPECT_EQ(r.short_term, kNone) << t;
            EXPECT_EQ(r.max_short_term, kNone) << t;
        }
    });
    EXPECT_NEAR(analysis.read().short_term, -23.0, 0.1);

    vv::LoudnessAnalysis silent;
    feed(silent, std::llround(5 * kFs), 2, [](long long) { return 0.0; });
    const vv::LoudnessReading r = silent.read();
    for (const double v : {r.momentary, r.short_term, r.integrated, r.max_momentary, r.max_short_term,
                           r.true_peak[0], r.sample_peak[1]})
        EXPECT_EQ(v, kNone);
    EXPECT_EQ(r.range, 0.0);
}

// The maxima are the loudest windows seen, not the latest; a reset and a
// change of channel count forget them with everything else.
TEST(LoudnessAnalysisTest, MaximaResetAndChannelChange) {
    const std::vector<Section> loud_then_quiet = {{-20.0, 4.0}, {-30.0, 10.0}};
    vv::LoudnessAnalysis analysis;
    feed(analysis, frames_of(loud_then_quiet), 2, sine_sections(loud_then_quiet));
    vv::LoudnessReading r = analysis.read();
    EXPECT_NEAR(r.max_momentary, -20.0, 0.1);
    EXPECT_NEAR(r.max_short_term, -20.0, 0.1);
    EXPECT_NEAR(r.momentary, -30.0, 0.1);
    EXPECT_NEAR(r.short_term, -30.0, 0.1);
    EXPECT_GT(r.range, 5.0);

    const std::vector<Section> quiet = {{-40.0, 4.0}};
    const auto only_quiet = [](const vv::LoudnessReading& q) {
        EXPECT_NEAR(q.integrated, -40.0, 0.1);
        EXPECT_NEAR(q.max_momentary, -40.0, 0.1);
        EXPECT_NEAR(q.max_short_term, -40.0, 0.1);
        EXPECT_NEAR(q.sample_peak[0], -40.0, 0.01);
        EXPECT_LT(q.true_peak[0], -39.5);
        // Nothing of the loud programme: at most the windows that were
        // filling up.
        EXPECT_LT(q.range, 0.5);
    };

    analysis.reset();
    EXPECT_EQ(analysis.programme_seconds(), 0.0);
    EXPECT_EQ(analysis.read().max_momentary, kNone);
    feed(analysis, frames_of(quiet), 2, sine_sections(quiet));
    {
        SCOPED_TRACE("after reset");
        only_quiet(analysis.read());
        EXPECT_DOUBLE_EQ(analysis.programme_seconds(), 4.0);
    }

    // A change of channel count restarts: a quiet tone on one channel after
    // the loud stereo programme reads as if alone (as dual mono, level with
    // the same tone on two channels).
    vv::LoudnessAnalysis dual(true);
    feed(dual, frames_of(loud_then_quiet), 2, sine_sections(loud_then_quiet));
    veltrane::Array2D one(1, kBlock);
    EXPECT_TRUE(dual.process(one.view()));
    EXPECT_FALSE(dual.process(one.view()));
    feed(dual, frames_of(quiet), 1, sine_sections(quiet));
    {
        SCOPED_TRACE("after the change to one channel");
        r = dual.read();
        EXPECT_EQ(r.channels, 1);
        only_quiet(r);
    }
    // Counting the channel differently is a new measurement too.
    dual.set_dual_mono(false);
    EXPECT_EQ(dual.programme_seconds(), 0.0);
    EXPECT_EQ(dual.read().integrated, kNone);
}

}  // namespace
