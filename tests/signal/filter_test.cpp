#include "signal/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "extensions/lfilter.h"
#include "filter_reference.h"

namespace veltrane::signal {
namespace {

struct Bank {
    const BandFilterSet& set;
    explicit Bank(int bpo) : set(PARAMS.bands(bpo)) {}
    FilterStates filtic() const {
        return octave_filter_bank_decimation_filtic(PARAMS.dec.b, PARAMS.dec.a, set.forward, set.feedback);
    }
    OctaveBankResult run(std::span<const double> x, const FilterStates& z) const {
        return octave_filter_bank_decimation(PARAMS.dec.b, PARAMS.dec.a, set.forward, set.feedback, x, z);
    }
};

TEST(OctaveFrequencies, OneBandPerOctaveIsTheOctaveSeries) {
    const auto f = octave_frequencies(9, 1);
    const std::vector<double> centres{62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    ASSERT_EQ(f.fi.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(f.fi[i], centres[i]);
        EXPECT_DOUBLE_EQ(f.f_low[i], centres[i] / std::sqrt(2.0));
        EXPECT_DOUBLE_EQ(f.f_high[i], centres[i] * std::sqrt(2.0));
    }
}

TEST(OctaveFrequencies, RangesPerBandsPerOctave) {
    struct Row {
        int bpo;
        double lowest, highest;
    };
    for (auto [bpo, lowest, highest] :
         {Row{3, 49.6, 20158.7}, Row{6, 44.19, 20158.7}, Row{12, 44.19, 21357.4}, Row{24, 44.19, 21983.3}}) {
        const auto f = octave_frequencies(9 * bpo, bpo);
        ASSERT_EQ(f.fi.size(), static_cast<std::size_t>(9 * bpo));
        EXPECT_NEAR(f.fi.front(), lowest, 0.01) << bpo;
        EXPECT_NEAR(f.fi.back(), highest, 0.1) << bpo;
        EXPECT_EQ(std::count(f.fi.begin(), f.fi.end(), 1000.0), 1) << bpo;
        EXPECT_TRUE(std::is_sorted(f.fi.begin(), f.fi.end()));
        for (std::size_t i = 0; i + 1 < f.fi.size(); ++i)
            EXPECT_NEAR(f.f_high[i], f.f_low[i + 1], 1e-9 * f.fi[i]);
    }
    // An odd count is centred on 1000 Hz too.
    const auto odd = octave_frequencies(5, 1);
    EXPECT_DOUBLE_EQ(odd.fi.front(), 250.0);
    EXPECT_DOUBLE_EQ(odd.fi.back(), 4000.0);
}

TEST(OctaveBank, StateLayoutIsOctaveByOctaveTopFirst) {
    const Bank bank(3);
    const auto z = bank.filtic();
    ASSERT_EQ(z.size(), 36u);
    for (std::size_t m = 0; m < z.size(); ++m) {
        EXPECT_EQ(z[m].size(), m % 4 == 3 ? 12u : 4u) << m;
        EXPECT_TRUE(std::all_of(z[m].begin(), z[m].end(), [](double v) { return v == 0.0; }));
    }

    // State 0 is the highest band's, state 3 the first halving's, state 4 the
    // highest band of the next octave down.
    const auto x = reference::noise(512, 20);
    const auto r = bank.run(x, z);
    auto lf = [](const BandCoefficients& b, const BandCoefficients& a, std::span<const double> in) {
        return extensions::lfilter_float64_1D(std::vector<double>(b.begin(), b.end()),
                                              std::vector<double>(a.begin(), a.end()), in,
                                              std::vector<double>(4));
    };
    const auto top = lf(bank.set.forward[2], bank.set.feedback[2], x);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(r.zfs[0][k], top.zf[k], 1e-13);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(r.y[26][n], top.y[n], 1e-13);
    const auto lowest_of_top = lf(bank.set.forward[0], bank.set.feedback[0], x);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(r.zfs[2][k], lowest_of_top.zf[k], 1e-13);
    const auto halved = decimate(PARAMS.dec.b, PARAMS.dec.a, x, z[3]);
    EXPECT_EQ(r.zfs[3], halved.zf);
    const auto next = lf(bank.set.forward[2], bank.set.feedback[2], halved.x_dec);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(r.zfs[4][k], next.zf[k], 1e-13);
}

class OctaveBankBands : public ::testing::TestWithParam<int> {};

// Two consecutive blocks against a long-double chain of filters and halvings
// run over the joined signal.
TEST_P(OctaveBankBands, MatchesLongDoubleReferenceAcrossBlocks) {
    const int bpo = GetParam();
    const Bank bank(bpo);
    const auto x = reference::noise(1024, 21);
    const auto r1 = bank.run(std::span(x).first(512), bank.filtic());
    const auto r2 = bank.run(std::span(x).subspan(512), r1.zfs);
    ASSERT_EQ(r2.y.size(), static_cast<std::size_t>(9 * bpo));
    ASSERT_EQ(r2.zfs.size(), static_cast<std::size_t>(9 * (bpo + 1)));

    reference::LSignal current = reference::widen(x);
    for (int j = 0; j < NOCTAVE; ++j) {
        const std::size_t per_block = 512u >> j;
        for (int i = 0; i < bpo; ++i) {
            const std::vector<double> b(bank.set.forward[i].begin(), bank.set.forward[i].end());
            const std::vector<double> a(bank.set.feedback[i].begin(), bank.set.feedback[i].end());
            const auto ref = reference::direct_filter(b, a, current);
            const std::size_t k = (NOCTAVE - 1 - j) * bpo + i;
            ASSERT_EQ(r1.y[k].size(), per_block);
            ASSERT_EQ(r2.y[k].size(), per_block);
            EXPECT_EQ(r2.dec[k], 1 << j);
            for (std::size_t n = 0; n < per_block; ++n) {
                ASSERT_NEAR(r1.y[k][n], (double)ref[n], 1e-9) << "band " << k << " n " << n;
                ASSERT_NEAR(r2.y[k][n], (double)ref[per_block + n], 1e-9) << "band " << k << " n " << n;
            }
        }
        current = reference::even_positions(reference::direct_filter(PARAMS.dec.b, PARAMS.dec.a, current));
    }
}

TEST_P(OctaveBankBands, TwoHalfBlocksEqualOneBlock) {
    const int bpo = GetParam();
    const Bank bank(bpo);
    const auto x = reference::noise(512, 22);
    const auto whole = bank.run(x, bank.filtic());
    const auto h1 = bank.run(std::span(x).first(256), bank.filtic());
    const auto h2 = bank.run(std::span(x).subspan(256), h1.zfs);
    for (std::size_t k = 0; k < whole.y.size(); ++k) {
        std::vector<double> joined = h1.y[k];
        joined.insert(joined.end(), h2.y[k].begin(), h2.y[k].end());
        EXPECT_EQ(joined, whole.y[k]) << "band " << k;
    }
    EXPECT_EQ(h2.zfs, whole.zfs);
}

INSTANTIATE_TEST_SUITE_P(OctaveBank, OctaveBankBands, ::testing::Values(1, 3, 24));

TEST(OctaveBank, OneSampleReachesEveryOctave) {
    const Bank bank(3);
    const auto z = bank.filtic();
    const auto r = bank.run(std::vector<double>{1.0}, z);
    ASSERT_EQ(r.y.size(), 27u);
    for (const auto& band : r.y)
        ASSERT_EQ(band.size(), 1u);
    // The impulse passes b0 of the halving filter once per octave down.
    double gain = 1.0;
    for (int j = 0; j < NOCTAVE; ++j) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.y[(8 - j) * 3 + i][0], bank.set.forward[i][0] * gain, 1e-15);
        gain *= PARAMS.dec.b[0];
    }
    for (std::size_t m = 0; m < r.zfs.size(); ++m)
        EXPECT_TRUE(std::any_of(r.zfs[m].begin(), r.zfs[m].end(), [](double v) { return v != 0.0; })) << m;
    EXPECT_EQ(r.dec, octave_bank_decimations(3));
}

TEST(OctaveBank, EmptyBlockKeepsTheStates) {
    const Bank bank(1);
    const auto warm = bank.run(reference::noise(100, 23), bank.filtic());
    const auto r = bank.run(std::vector<double>{}, warm.zfs);
    ASSERT_EQ(r.y.size(), 9u);
    for (const auto& band : r.y)
        EXPECT_TRUE(band.empty());
    EXPECT_EQ(r.zfs, warm.zfs);
}

TEST(OctaveBank, WrongStateListIsAnError) {
    const Bank bank(3);
    auto z = bank.filtic();
    z.pop_back();
    EXPECT_THROW(bank.run(std::vector<double>{1.0}, z), Error);
    z = bank.filtic();
    z[3].resize(4);
    EXPECT_THROW(bank.run(std::vector<double>{1.0}, z), Error);
}

TEST(OctaveBank, DecimationFactors) {
    EXPECT_EQ(octave_bank_decimations(1), (std::vector<int>{256, 128, 64, 32, 16, 8, 4, 2, 1}));
}

}  // namespace
}  // namespace veltrane::signal
