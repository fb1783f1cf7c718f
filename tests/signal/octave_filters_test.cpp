#include "signal/octave_filters.h"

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
// `measure` seconds of `seconds` of a steady sine, fed in 512-frame blocks.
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

TEST(OctaveFilters, OneBandPerOctave) {
    Octave_Filters bank(1);
    EXPECT_EQ(bank.nbands(), 9);
    EXPECT_DOUBLE_EQ(bank.fi().front(), 62.5);
    EXPECT_DOUBLE_EQ(bank.fi().back(), 16000.0);
    EXPECT_EQ(bank.f_nominal(),
              (Labels{"62", "125", "250", "500", "1.00k", "2.00k", "4.00k", "8.00k", "16.0k"}));
    EXPECT_EQ(bank.get_decs(), (std::vector<int>{256, 128, 64, 32, 16, 8, 4, 2, 1}));
    EXPECT_EQ(bank.zfs().size(), 18u);
    EXPECT_EQ(bank.bdec().size(), 13u);
    EXPECT_EQ(bank.boct().size(), 1u);
    // A weighting: 0 dB at 1 kHz, about -26.4 dB at 62.5 Hz.
    EXPECT_NEAR(bank.A()[4], 0.0, 0.01);
    EXPECT_NEAR(bank.A()[0], -26.4, 0.1);
    EXPECT_NEAR(bank.C()[4], 0.0, 0.01);
    EXPECT_NEAR(bank.B()[4], 0.0, 0.01);
    EXPECT_LT(bank.C()[0], 0.0);
    EXPECT_GT(bank.C()[0], bank.B()[0]);
    EXPECT_GT(bank.B()[0], bank.A()[0]);
}

TEST(OctaveFilters, ThirdOctaveLabelsAndDecimations) {
    Octave_Filters bank;  // three bands per octave by default
    EXPECT_EQ(bank.bandsperoctave(), 3);
    EXPECT_EQ(bank.f_nominal(),
              (Labels{"50",    "63",    "80",    "100",   "125",   "160",   "200",   "250",   "315",
                      "400",   "500",   "630",   "800",   "1.00k", "1.25k", "1.60k", "2.00k", "2.50k",
                      "3.15k", "4.00k", "5.00k", "6.30k", "8.00k", "10.0k", "12.5k", "16.0k", "20.0k"}));
    std::vector<int> decs;
    for (int d = 256; d >= 1; d /= 2)
        decs.insert(decs.end(), 3, d);
    EXPECT_EQ(bank.get_decs(), decs);
    EXPECT_NEAR(bank.A()[13], 0.0, 0.01);
}

TEST(OctaveFilters, FinerLabelsReadOffTheRenardSeries) {
    struct Row {
        int bpo;
        Labels first;
        Labels last;
    };
    const std::vector<Row> rows{
        {6, {"45", "50", "56", "63", "71", "80", "90", "100", "112", "125"}, {"16.0k", "18.0k", "20.0k"}},
        {12, {"45", "47", "50", "53", "56"}, {"20.0k", "21.2k"}},
        {24, {"45", "46", "47", "48", "50"}, {"21.2k", "21.8k"}},
    };
    for (const auto& r : rows) {
        Octave_Filters bank(r.bpo);
        const auto& l = bank.f_nominal();
        ASSERT_EQ(l.size(), static_cast<std::size_t>(9 * r.bpo));
        EXPECT_EQ(Labels(l.begin(), l.begin() + r.first.size()), r.first) << r.bpo;
        EXPECT_EQ(Labels(l.end() - r.last.size(), l.end()), r.last) << r.bpo;
        EXPECT_EQ(l[l.size() / 2], "1.00k");
        EXPECT_NEAR(bank.fi().front(), 44.19, 0.01);
    }
    Octave_Filters six(6);
    const auto& l = six.f_nominal();
    EXPECT_EQ(l[26], "900");
    EXPECT_EQ(l[27], "1.00k");
    EXPECT_EQ(l[28], "1.12k");
}

TEST(OctaveFilters, PreferredNumbersJustBelowAnIntegerKeepThatInteger) {
    // 100 * 1.15 and 100 * 2.3 fall a hair short of 115 and 230 in binary.
    Octave_Filters bank(24);
    const auto& l = bank.f_nominal();
    EXPECT_NE(std::find(l.begin(), l.end(), "115"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "230"), l.end());
    EXPECT_EQ(std::find(l.begin(), l.end(), "114"), l.end());
    EXPECT_EQ(std::find(l.begin(), l.end(), "229"), l.end());
}

// Expected steady level of band k for a unit sine at f: -3.01 dB (mean square
// 0.5) plus the response of every halving on the way and of the band filter at
// the band's own rate, evaluated from the coefficients in long double.
double expected_level(const Octave_Filters& bank, int k, double f) {
    const int bpo = bank.bandsperoctave();
    const int j = NOCTAVE - 1 - k / bpo;  // octaves below the top
    long double db = 10.0L * std::log10(0.5L);
    for (int s = 0; s < j; ++s)
        db += reference::response_db(bank.bdec(), bank.adec(), f * (1 << s));
    const auto& b = bank.boct()[k % bpo];
    const auto& a = bank.aoct()[k % bpo];
    db += reference::response_db(std::span<const double>(b), std::span<const double>(a), f * (1 << j));
    return static_cast<double>(db);
}

TEST(OctaveFilters, SineAtBandCentreSettlesInItsBand) {
    struct Row {
        int bpo;
        double f;
    };
    for (auto [bpo, f] : {Row{1, 125.0}, Row{1, 16000.0}, Row{3, 1000.0}, Row{3, 12699.208415745596},
                          Row{12, 250.0}, Row{24, 4000.0}}) {
        SCOPED_TRACE("bpo " + std::to_string(bpo) + " f " + std::to_string(f));
        Octave_Filters bank(bpo);
        const auto it = std::find_if(bank.fi().begin(), bank.fi().end(),
                                     [&](double c) { return std::abs(c - f) < 1e-6; });
        ASSERT_NE(it, bank.fi().end());
        const int k = static_cast<int>(it - bank.fi().begin());
        const auto db = band_levels(bank, f, 2.0, 0.5);
        // A little below -3.01 dB: at most the band's ripple and the halvings' below it.
        EXPECT_LT(db[k], -3.0);
        EXPECT_GT(db[k], -3.01 - 0.5 - 0.05 * (NOCTAVE - 1 - k / bpo) - 0.02);
        EXPECT_NEAR(db[k], expected_level(bank, k, f), 0.05);
        // The band an octave up sees the sine in its filter's lower stopband; the
        // band an octave down only behind a halving that removes it.
        if (k + bpo < bank.nbands()) {
            EXPECT_NEAR(db[k + bpo], expected_level(bank, k + bpo, f), 0.1);
            EXPECT_LT(db[k + bpo], db[k] - (bpo == 1 ? 5.0 : 20.0));
        }
        if (k - bpo >= 0) {
            EXPECT_LT(db[k - bpo], db[k] - 60.0);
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
    EXPECT_EQ(bank.zfs().size(), 63u);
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
