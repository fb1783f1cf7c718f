// The five signal kinds, driven directly with blocks of frames.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include "signal/realfft.h"
#include "views/generator/burstgenerator.h"
#include "views/generator/mailbox.h"
#include "views/generator/normalsource.h"
#include "views/generator/pinkgenerator.h"
#include "views/generator/sinegenerator.h"
#include "views/generator/sweepgenerator.h"
#include "views/generator/whitegenerator.h"

using namespace veltrane::generators;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFs = 48000.0;

// The generator's output for frames [first, first + count), in blocks of `block`.
std::vector<double> run(Generator& g, std::int64_t first, std::size_t count, std::size_t block = 512) {
    std::vector<double> out(count);
    for (std::size_t done = 0; done < count; done += block) {
        const std::size_t n = std::min(block, count - done);
        g.signal(first + static_cast<std::int64_t>(done), std::span(out).subspan(done, n));
    }
    return out;
}

// Welch estimate (Hann, 4096 points, half overlap) of the power in
// half-octave bands centred on 100 Hz * 2^(k/2), in dB; then the least-squares
// slope in dB per octave over 100 Hz ... 10 kHz.
double spectral_slope(const std::vector<double>& x) {
    constexpr std::size_t n = 4096;
    veltrane::signal::RealFft fft(n);
    std::vector<double> window(n), power(n / 2 + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * kPi * i / n);
    for (std::size_t start = 0; start + n <= x.size(); start += n / 2) {
        auto in = fft.input();
        for (std::size_t i = 0; i < n; ++i)
            in[i] = x[start + i] * window[i];
        const auto bins = fft.execute();
        for (std::size_t k = 0; k < bins.size(); ++k)
            power[k] += std::norm(bins[k]);
    }
    std::vector<double> octaves, levels;
    for (int k = 0; k <= 13; ++k) {
        const double centre = 100.0 * std::pow(2.0, k / 2.0);
        const double lo = centre / std::pow(2.0, 0.25), hi = centre * std::pow(2.0, 0.25);
        double sum = 0.0;
        int bins = 0;
        for (std::size_t b = 1; b < power.size(); ++b) {
            const double f = b * kFs / n;
            if (f >= lo && f < hi) {
                sum += power[b];
                ++bins;
            }
        }
        octaves.push_back(k / 2.0);
        levels.push_back(10 * std::log10(sum / bins));  // density: per bin
    }
    const double mx = std::accumulate(octaves.begin(), octaves.end(), 0.0) / octaves.size();
    const double my = std::accumulate(levels.begin(), levels.end(), 0.0) / levels.size();
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < octaves.size(); ++i) {
        sxy += (octaves[i] - mx) * (levels[i] - my);
        sxx += (octaves[i] - mx) * (octaves[i] - mx);
    }
    return sxy / sxx;
}

double mean(const std::vector<double>& x) {
    return std::accumulate(x.begin(), x.end(), 0.0) / x.size();
}
double deviation(const std::vector<double>& x) {
    const double m = mean(x);
    double s = 0;
    for (double v : x)
        s += (v - m) * (v - m);
    return std::sqrt(s / x.size());
}

}  // namespace

TEST(SineGenerator, StartsAtZeroAndKeepsItsPhaseAcrossAFrequencyChange) {
    QObject parent;
    SineGenerator sine(&parent);
    // 0.25 s and one frame: the last frame generated is at exactly 0.25 s.
    const auto first = run(sine, 0, 12001);
    EXPECT_DOUBLE_EQ(first[0], 0.0);
    EXPECT_NEAR(first[100], std::sin(2 * kPi * 440 * 100 / kFs), 1e-12);
    EXPECT_DOUBLE_EQ(sine.lastt(), 0.25);

    QSignalSpy changed(sine.sine_view_model(), &Sine_Generator_Settings_View_Model::frequency_changed);
    sine.sine_view_model()->setFrequency(441.0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toDouble(), 441.0);
    const auto next = run(sine, 12001, 512);
    EXPECT_NEAR(sine.offset(), 1.5 * kPi, 1e-9);
    // The phase at 0.25 s is the same under both frequencies, so the new tone
    // continues the old one: its value at 0.25 s equals the old sine's there.
    const double at = 0.25;
    EXPECT_NEAR(std::sin(2 * kPi * 441 * at + sine.offset()), first.back(), 1e-9);
    for (int n = 0; n < 512; n += 97)
        EXPECT_NEAR(next[n], std::sin(2 * kPi * 441 * (12001 + n) / kFs + 1.5 * kPi), 1e-9);
}

TEST(SineGenerator, RejectsFrequenciesThatLeaveTheRange) {
    QObject parent;
    SineGenerator sine(&parent);
    auto* vm = sine.sine_view_model();
    QSignalSpy changed(vm, &Sine_Generator_Settings_View_Model::frequency_changed);
    for (double bad : {0.0, -440.0, 24000.5, std::nan(""), std::numeric_limits<double>::infinity()})
        vm->setFrequency(bad);
    vm->setFrequency(440.0);  // unchanged: no signal
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(vm->frequency(), 440.0);
}

TEST(SweepGenerator, DefaultParametersAndCycles) {
    const auto p = SweepGenerator::computeParams(20, 22000, 1.0);
    const double granule = std::log(1100.0) / (20 * 1099.0);
    EXPECT_NEAR(granule, 0.000318611, 1e-9);
    EXPECT_NEAR(p.T, 3139 * granule, 1e-12);
    EXPECT_NEAR(p.T, 1.000119, 1e-6);
    EXPECT_NEAR(p.L, 0.142812, 1e-6);
    EXPECT_NEAR(p.K, 17.9462, 1e-4);
    // A period shorter than a granule becomes one granule.
    EXPECT_NEAR(SweepGenerator::computeParams(20, 22000, 0.0001).T, granule, 1e-15);

    QObject parent;
    SweepGenerator sweep(&parent);
    const auto x = run(sweep, 0, 3 * 48006);
    // Each cycle begins with 1, and at its end the phase is a whole number of
    // turns: the value just before the next cycle is near 1 too.
    for (int cycle = 0; cycle < 3; ++cycle) {
        const auto start = static_cast<std::size_t>(std::ceil(cycle * p.T * kFs));
        const double tau = start / kFs - cycle * p.T;
        EXPECT_NEAR(x[start], std::cos(p.K * (std::exp(tau / p.L) - 1)), 1e-6) << cycle;
    }
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    // The instantaneous frequency: from 20 Hz (zero crossings 25 ms apart)
    // near the start; check the formula at a few frames across the cycle.
    for (std::size_t n : {1000u, 20000u, 40000u, 47000u}) {
        const double t = n / kFs;
        EXPECT_NEAR(x[n], std::cos(p.K * (std::exp(t / p.L) - 1)), 1e-6) << n;
    }
}

TEST(SweepGenerator, APendingSetTakesOverAtTheNextLocalMaximum) {
    QObject parent;
    SweepGenerator sweep(&parent);
    auto* vm = sweep.sweep_view_model();
    run(sweep, 0, 10240);  // well into the first cycle
    const auto old = sweep.params();

    vm->setStart_frequency(100);
    vm->setPeriod(0.5);  // replaces the set published a moment ago
    const auto expected = SweepGenerator::computeParams(100, 22000, 0.5);
    std::vector<double> block(512);
    std::int64_t first = 10240;
    while (true) {
        sweep.signal(first, block);
        if (!sweep.has_pending())
            break;
        first += 512;
        ASSERT_LT(first, 48000);
    }
    EXPECT_DOUBLE_EQ(sweep.params().T, expected.T);
    EXPECT_DOUBLE_EQ(sweep.params().K, expected.K);
    const auto j = static_cast<std::size_t>(sweep.cycle_start() - first);
    ASSERT_GE(j, 1u);
    // Frame j is the first strict local maximum of the old sweep in the block,
    // and the new sweep starts there with 1.
    auto oldAt = [&](std::size_t k) {
        const double t = (first + static_cast<std::int64_t>(k)) / kFs;
        return std::cos(old.K * (std::exp(std::fmod(t, old.T) / old.L) - 1));
    };
    for (std::size_t k = 1; k < j; ++k)
        EXPECT_FALSE(oldAt(k) > oldAt(k - 1) && oldAt(k + 1) < oldAt(k)) << k;
    EXPECT_TRUE(oldAt(j) > oldAt(j - 1) && oldAt(j + 1) < oldAt(j));
    for (std::size_t k = 0; k < j; ++k)
        EXPECT_NEAR(block[k], oldAt(k), 1e-6);
    EXPECT_DOUBLE_EQ(block[j], 1.0);
    for (std::size_t k = j; k < 512; k += 37) {
        const double tau = (k - j) / kFs;
        EXPECT_NEAR(block[k], std::cos(expected.K * (std::exp(tau / expected.L) - 1)), 1e-9);
    }
}

TEST(SweepGenerator, RejectsAnUndefinedSweep) {
    QObject parent;
    SweepGenerator sweep(&parent);
    auto* vm = sweep.sweep_view_model();
    vm->setStart_frequency(22000);  // equal to the stop
    vm->setStop_frequency(20);      // equal to the start
    vm->setPeriod(0);
    vm->setPeriod(std::nan(""));
    vm->setStart_frequency(std::nan(""));
    EXPECT_EQ(vm->start_frequency(), 20);
    EXPECT_EQ(vm->stop_frequency(), 22000);
    EXPECT_EQ(vm->period(), 1.0);
    EXPECT_FALSE(sweep.has_pending());
    std::vector<double> block(512);
    sweep.signal(0, block);
    EXPECT_FALSE(sweep.has_pending());
    // A falling sweep is fine.
    vm->setStart_frequency(1000);
    vm->setStop_frequency(100);
    EXPECT_EQ(vm->stop_frequency(), 100);
}

// Every editable setting notifies as <name>_changed, the name its view binds.
TEST(GeneratorSettings, EachEditableSettingNotifiesUnderItsOwnName) {
    QObject parent;
    SineGenerator sine(&parent);
    SweepGenerator sweep(&parent);
    BurstGenerator burst(&parent);
    for (const QObject* vm :
         std::initializer_list<const QObject*>{sine.view_model(), sweep.view_model(), burst.view_model()}) {
        const QMetaObject* meta = vm->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            if (!p.isWritable())
                continue;
            EXPECT_EQ(p.notifySignal().name().toStdString(), std::string(p.name()) + "_changed")
                << meta->className() << "::" << p.name();
        }
    }
}

TEST(BurstGenerator, OneImpulsePerPeriod) {
    struct Case {
        double period;
        std::vector<std::size_t> gaps;  // allowed distances between impulses
    };
    for (const Case& c :
         {Case{1.0, {48000}}, Case{0.25, {12000}}, Case{0.001, {48}}, Case{48.5 / kFs, {48, 49}}}) {
        QObject parent;
        BurstGenerator burst(&parent);
        burst.burst_view_model()->setPeriod(c.period);
        const auto x = run(burst, 0, 3 * 48000 + 7);
        std::vector<std::size_t> at;
        for (std::size_t n = 0; n < x.size(); ++n) {
            ASSERT_TRUE(x[n] == 0.0 || x[n] == 1.0);
            if (x[n] == 1.0)
                at.push_back(n);
        }
        ASSERT_FALSE(at.empty());
        EXPECT_EQ(at[0], 0u) << c.period;
        for (std::size_t i = 1; i < at.size(); ++i)
            ASSERT_NE(std::find(c.gaps.begin(), c.gaps.end(), at[i] - at[i - 1]), c.gaps.end())
                << c.period << " impulse " << i;
        const double expected = x.size() / (c.period * kFs);
        EXPECT_NEAR(double(at.size()), std::ceil(expected), 1.0) << c.period;
    }
}

TEST(NoiseGenerators, NormalDrawsHaveTheStandardNormalDistribution) {
    NormalSource random(12345);
    constexpr int kDraws = 2000000;
    double sum = 0, sum2 = 0;
    int outside1 = 0, outside2 = 0, tail = 0;
    for (int i = 0; i < kDraws; ++i) {
        const double v = random();
        sum += v;
        sum2 += v * v;
        outside1 += std::abs(v) > 1.0;
        outside2 += std::abs(v) > 2.0;
        tail += std::abs(v) > 3.5;
    }
    EXPECT_NEAR(sum / kDraws, 0.0, 0.003);
    EXPECT_NEAR(sum2 / kDraws, 1.0, 0.005);
    // Two-sided tail fractions of the normal distribution: erfc(z / sqrt 2).
    EXPECT_NEAR(double(outside1) / kDraws, std::erfc(1 / std::sqrt(2.0)), 0.002);
    EXPECT_NEAR(double(outside2) / kDraws, std::erfc(2 / std::sqrt(2.0)), 0.0008);
    EXPECT_NEAR(double(tail) / kDraws, std::erfc(3.5 / std::sqrt(2.0)), 0.0001);
}

TEST(NoiseGenerators, PinkNoiseBlocksAndSpectrum) {
    NormalSource random(7);
    std::vector<double> none;
    PinkGenerator::pinknoise(random, none);  // empty is fine

    std::vector<double> block(512);
    PinkGenerator::pinknoise(random, block);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](double v) { return std::isfinite(v); }));
    // Over many blocks the per-sample deviation is sqrt(13) / 13 (within one
    // block the rows held longer than it are constant).
    QObject parent;
    PinkGenerator pink(&parent);
    const auto x = run(pink, 0, 1 << 20);
    EXPECT_NEAR(deviation(x), std::sqrt(13.0) / 13, 0.01);
    EXPECT_NEAR(spectral_slope(x), -10 * std::log10(2.0), 0.3);

    WhiteGenerator white(&parent);
    const auto w = run(white, 0, 1 << 20);
    EXPECT_NEAR(deviation(w), 1.0, 0.01);
    EXPECT_NEAR(spectral_slope(w), 0.0, 0.1);
}

TEST(Mailbox, TheReaderGetsTheLatestValueOnce) {
    Mailbox<int> box;
    int v = 0;
    EXPECT_FALSE(box.take(v));
    box.publish(1);
    box.publish(2);
    ASSERT_TRUE(box.take(v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(box.take(v));
    for (int i = 3; i < 10; ++i) {
        box.publish(i);
        ASSERT_TRUE(box.take(v));
        EXPECT_EQ(v, i);
    }
}
