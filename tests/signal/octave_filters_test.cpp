#include "signal/octavefilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/error.h"
#include "filter_reference.h"

namespace veltrane::signal {
namespace {

using Labels = std::vector<std::string>;

std::vector<double> sine(double f, std::size_t n, std::size_t start = 0) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::sin(2.0 * std::numbers::pi * f * static_cast<double>(start + i) / 48000.0);
    return x;
}

// Band levels in dB full scale (mean square of the band signal) over the last
// `measure` seconds of `seconds` of a steady unit sine, fed in 512-frame blocks.
std::vector<double> band_levels(Octave_Filters& bank, double f, double seconds, double measure) {
    const std::size_t blocks = static_cast<std::size_t>(seconds * 48000 / 512);
    const std::size_t from = blocks - static_cast<std::size_t>(measure * 48000 / 512);
    std::vector<double> sum(bank.nbands(), 0.0);
    std::vector<std::size_t> count(bank.nbands(), 0);
    for (std::size_t blk = 0; blk < blocks; ++blk) {
        const auto x = sine(f, 512, blk * 512);
        const auto out = bank.filter(x);
        if (blk < from)
            continue;
        for (int k = 0; k < bank.nbands(); ++k) {
            for (double v : out.y[k])
                sum[k] += v * v;
            count[k] += out.y[k].size();
        }
    }
    std::vector<double> db(bank.nbands());
    for (int k = 0; k < bank.nbands(); ++k)
        db[k] = 10.0 * std::log10(sum[k] / count[k] + 1e-30);
    return db;
}

// The level a unit sine at f gives band k, from the coefficients alone.
double expected_level(const Octave_Filters& bank, int k, double f) {
    const int octave = NOCTAVE - 1 - k / bank.bandsperoctave();
    const auto band = bank.bands().band(std::size_t(k));
    const long double g = reference::chain_gain({bank.halving().data(), bank.halving().size()},
                                                {band.data(), band.size()}, octave, f);
    return static_cast<double>(10.0L * std::log10(0.5L * g * g + 1e-30L));
}

TEST(OctaveFilters, OneBandPerOctave) {
    Octave_Filters bank(1);
    EXPECT_EQ(bank.nbands(), 9);
    EXPECT_NEAR(bank.fi().front(), 63.0957, 1e-4);
    EXPECT_DOUBLE_EQ(bank.fi()[4], 1000.0);
    EXPECT_NEAR(bank.fi().back(), 15848.9, 0.1);
    // ISO 266's names: the lowest octave is "63", not "62".
    EXPECT_EQ(bank.f_nominal(),
              (Labels{"63", "125", "250", "500", "1.00k", "2.00k", "4.00k", "8.00k", "16.0k"}));
    EXPECT_EQ(bank.get_decs(), (std::vector<int>{256, 128, 64, 32, 16, 8, 4, 2, 1}));
    EXPECT_EQ(bank.zfs().size(), 9u + 8u);
    // A weighting at the exact mid-band frequencies: 0 dB at 1 kHz, -26.2 dB at
    // 63.1 Hz.
    EXPECT_NEAR(bank.A()[4], 0.0, 0.01);
    EXPECT_NEAR(bank.A()[0], -26.2, 0.1);
    EXPECT_NEAR(bank.C()[4], 0.0, 0.01);
    EXPECT_NEAR(bank.B()[4], 0.0, 0.01);
    EXPECT_GT(bank.C()[0], bank.B()[0]);
    EXPECT_GT(bank.B()[0], bank.A()[0]);
}

TEST(OctaveFilters, BandNames) {
    Octave_Filters thirds;  // three bands per octave by default
    EXPECT_EQ(thirds.bandsperoctave(), 3);
    EXPECT_EQ(thirds.f_nominal(),
              (Labels{"50",    "63",    "80",    "100",   "125",   "160",   "200",   "250",   "315",
                      "400",   "500",   "630",   "800",   "1.00k", "1.25k", "1.60k", "2.00k", "2.50k",
                      "3.15k", "4.00k", "5.00k", "6.30k", "8.00k", "10.0k", "12.5k", "16.0k", "20.0k"}));

    // Finer bands: the exact mid-band frequency to three significant figures.
    struct Row {
        int bpo;
        Labels first, middle, last;
    };
    const Row rows[] = {
        {6, {"47.3", "53.1", "59.6"}, {"841", "944", "1.06k", "1.19k"}, {"16.8k", "18.8k", "21.1k"}},
        {12, {"46.0", "48.7", "51.6"}, {"917", "972", "1.03k", "1.09k"}, {"19.4k", "20.5k", "21.8k"}},
        {24, {"45.3", "46.6", "48.0"}, {"958", "986", "1.01k", "1.04k"}, {"20.8k", "21.4k", "22.1k"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bpo);
        Octave_Filters bank(r.bpo);
        const auto& l = bank.f_nominal();
        ASSERT_EQ(l.size(), static_cast<std::size_t>(9 * r.bpo));
        const auto mid = l.begin() + std::ptrdiff_t(l.size() / 2 - 2);
        EXPECT_EQ(Labels(l.begin(), l.begin() + 3), r.first);
        EXPECT_EQ(Labels(mid, mid + 4), r.middle);
        EXPECT_EQ(Labels(l.end() - 3, l.end()), r.last);
    }
}

// The headline fault: a 1 kHz tone must be at least the mask's 17.5, 42, 61
// and 70 dB down in the octave bands one to four octaves away, above and
// below (the old design gave 5.3, 19, 33 and 50 dB above).
TEST(OctaveFilters, AToneStaysInItsOctave) {
    Octave_Filters bank(1);
    const auto db = band_levels(bank, 1000.0, 3.0, 1.0);
    EXPECT_NEAR(db[4], 10.0 * std::log10(0.5), 0.02);
    const double floor[] = {17.5, 42.0, 61.0, 70.0};
    for (int away = 1; away <= 4; ++away) {
        EXPECT_LT(db[4 + away], db[4] - floor[away - 1]) << away;
        EXPECT_LT(db[4 - away], db[4] - floor[away - 1]) << -away;
    }
}

// What the bank measures is what the coefficients promise: steady tones at a
// band centre, in the neighbours' skirts and behind the halvings read, in
// every band down to -100 dB, the level computed from the sections alone.
// (What a halving folds back lands near the next octave's Nyquist frequency,
// where the band filters have their zeros: far below -100 dB.)
TEST(OctaveFilters, ToneLevelsFollowTheChainResponse) {
    struct Row {
        int bpo;
        double f;
    };
    const double g = std::pow(10.0, 0.3);
    const Row rows[] = {{1, 1000.0 / g / g / g / g},  // the lowest band's centre
                        {3, 1000.0 * std::pow(10.0, 1.3)},
                        {24, 12040.0},  // just above a quarter of the rate
                        {24, 1000.0 * std::pow(g, 1.0 / 48)},
                        {24, 11300.0},  // the top of the second octave, near its halving's edge
                        {12, 333.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.bpo << " bands per octave, " << r.f << " Hz");
        Octave_Filters bank(r.bpo);
        const auto db = band_levels(bank, r.f, 4.0, 1.0);
        for (int k = 0; k < bank.nbands(); ++k) {
            const double want = expected_level(bank, k, r.f);
            if (want > -100.0) {
                EXPECT_NEAR(db[k], want, 0.05) << k;
            }
        }
    }
}

TEST(OctaveFilters, ChangingBandsPerOctaveRestartsFromRest) {
    Octave_Filters bank(3);
    const auto x = reference::noise(512, 30);
    for (int i = 0; i < 3; ++i)
        bank.filter(x);
    bank.setbandsperoctave(6);
    EXPECT_EQ(bank.nbands(), 54);
    EXPECT_EQ(bank.zfs().size(), 54u + 8u);
    bank.setbandsperoctave(3);
    for (const auto& z : bank.zfs())
        for (double v : z)
            ASSERT_EQ(v, 0.0);

    Octave_Filters fresh(3);
    const auto a = bank.filter(x);
    const auto b = fresh.filter(x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(bank.zfs(), fresh.zfs());
}

TEST(OctaveFilters, UnsupportedCountLeavesTheBankAsItWas) {
    Octave_Filters bank(12);
    bank.filter(reference::noise(512, 31));
    const auto before = bank.zfs();
    EXPECT_THROW(bank.setbandsperoctave(5), Error);
    EXPECT_EQ(bank.bandsperoctave(), 12);
    EXPECT_EQ(bank.zfs(), before);
    EXPECT_THROW(Octave_Filters(0), Error);
}

TEST(OctaveFilters, BlockOutputsReuseTheirStorage) {
    Octave_Filters bank(24);
    const auto x = reference::noise(512, 32);
    const auto first = bank.filter(x);
    std::vector<const double*> data;
    for (const auto& y : first.y)
        data.push_back(y.data());
    const auto second = bank.filter(x);
    for (std::size_t k = 0; k < data.size(); ++k)
        EXPECT_EQ(second.y[k].data(), data[k]) << k;
    EXPECT_EQ(second.y.back().size(), 512u);
    EXPECT_EQ(second.y.front().size(), 2u);
    EXPECT_EQ(second.dec, bank.get_decs());
}

}  // namespace
}  // namespace veltrane::signal
