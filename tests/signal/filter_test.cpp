/*
 * Tests the band layout from `octave_frequencies`, the second-order-section filters
 * `sosfilt_inplace` and `sosfilt_bank`, and the decimating octave bank, all against long-double
 * references. States are carried across split blocks, and the splits must match single runs.
 * `Bank` pairs the shared halving sections `PARAMS.octave_dec` with one band set, so `filtic` and
 * `run` always see matching arguments. The tests also pin the bank's state layout, an empty block,
 * malformed state lists and the per-band decimation factors.
 */
#include "signal/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "filter_reference.h"

namespace veltrane::signal {
namespace {

// This conversion compiles only because `Section` and `reference::SectionRow` are the same element
// type, so the span views the same storage without copying.
std::span<const reference::SectionRow> rows(std::span<const Section> s) {
    return {s.data(), s.size()};
}

struct Bank {
    const BandFilterSet& set;
    // Holds a reference into `PARAMS`, which must outlive the `Bank`.
    explicit Bank(int bpo) : set(PARAMS.bands(bpo)) {}
    FilterStates filtic() const { return octave_filter_bank_decimation_filtic(PARAMS.octave_dec, set); }
    OctaveBankResult run(std::span<const double> x, const FilterStates& z) const {
        return octave_filter_bank_decimation(PARAMS.octave_dec, set, x, z);
    }
};

TEST(OctaveFrequencies, BaseTenBandsSymmetricAboutOneKilohertz) {
    // Base-ten octave ratio G = 10^0.3.
    const double g = std::pow(10.0, 0.3);
    // Octaves: 1000 G^x, x = -4 ... 4, the lowest 63.1 Hz.
    const auto octaves = octave_frequencies(9, 1);
    ASSERT_EQ(octaves.fi.size(), 9u);
    for (int x = -4; x <= 4; ++x)
        EXPECT_NEAR(octaves.fi[std::size_t(x + 4)] / (1000.0 * std::pow(g, x)), 1.0, 1e-14) << x;
    EXPECT_NEAR(octaves.fi[0], 63.0957, 1e-4);
    // Third octaves are exactly 1000 * 10^(x / 10).
    const auto thirds = octave_frequencies(27, 3);
    for (int x = -13; x <= 13; ++x)
        EXPECT_NEAR(thirds.fi[std::size_t(x + 13)] / (1000.0 * std::pow(10.0, x / 10.0)), 1.0, 1e-14) << x;
    for (int bpo : {1, 3, 6, 12, 24}) {
        SCOPED_TRACE(bpo);
        const auto f = octave_frequencies(9 * bpo, bpo);
        const std::size_t n = f.fi.size();
        // An even count per octave has no band at 1 kHz; the two nearest lie
        // half a band either side.
        EXPECT_EQ(std::count(f.fi.begin(), f.fi.end(), 1000.0), bpo % 2);
        for (std::size_t i = 0; i < n; ++i) {
            // Symmetry about 1 kHz: mirrored bands multiply to 1e6.
            EXPECT_NEAR(f.fi[i] * f.fi[n - 1 - i], 1e6, 1e-6);
            // Each band spans a ratio of G^(1/bpo), and at 663 adjacent bands share their edge
            // frequency.
            EXPECT_NEAR(f.f_high[i] / f.f_low[i], std::pow(g, 1.0 / bpo), 1e-12);
            if (i + 1 < n) {
                EXPECT_NEAR(f.f_high[i] / f.f_low[i + 1], 1.0, 1e-13);
            }
        }
    }
}

TEST(Sosfilt, MatchesLongDoubleSectionsAcrossBlocks) {
    // Band 13 of 27 is the middle third-octave band, at 1 kHz.
    const auto sos = PARAMS.bands(3).band(13);
    const auto x = reference::noise(1000, 40);
    const auto ref = reference::sections_filter(rows(sos), reference::widen(x));
    std::vector<double> y = x;
    // Two state values per section; splitting at 333 checks that the state carries across calls.
    std::vector<double> z(2 * sos.size(), 0.0);
    sosfilt_inplace(sos, std::span(y).first(333), z);
    sosfilt_inplace(sos, std::span(y).subspan(333), z);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(y[n], (double)ref[n], 1e-12) << n;
    // A state of 3 values is too short for this cascade and must throw.
    std::vector<double> short_state(3);
    EXPECT_THROW(sosfilt_inplace(sos, y, short_state), Error);
}

// Every grouping of the banded kernel (eight, four, two and single lanes)
// against one cascade at a time.
TEST(Sosfilt, BankMatchesOneCascadeAtATime) {
    const auto& set = PARAMS.bands(24);
    const auto x = reference::noise(300, 41);
    // Counts exercise every lane grouping: for example 13 = 8 + 4 + 1 and 7 = 4 + 2 + 1.
    for (std::size_t count : {1u, 2u, 3u, 5u, 7u, 8u, 13u, 24u}) {
        SCOPED_TRACE(count);
        const std::size_t S = std::size_t(set.sections);
        std::vector<std::vector<double>> z(count, std::vector<double>(2 * S, 0.0)),
            y(count, std::vector<double>(x.size()));
        std::vector<double*> zp, yp;
        for (std::size_t i = 0; i < count; ++i) {
            zp.push_back(z[i].data());
            yp.push_back(y[i].data());
        }
        // `count` consecutive cascades of S sections each, starting at band 24.
        const auto coefficients = set.coefficients.subspan(24 * S, count * S);
        sosfilt_bank(coefficients, set.sections, std::span(x).first(100), zp, yp);
        // Advances each output pointer past the first 100 samples so the second call appends; the
        // state pointers stay put because the states are updated in place.
        for (auto& p : yp)
            p += 100;
        sosfilt_bank(coefficients, set.sections, std::span(x).subspan(100), zp, yp);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<double> one = x, zone(2 * S, 0.0);
            sosfilt_inplace(coefficients.subspan(i * S, S), one, zone);
            for (std::size_t n = 0; n < x.size(); ++n)
                ASSERT_NEAR(y[i][n], one[n], 1e-14) << i << " " << n;
            // The final states must also be bit-identical to single-cascade filtering.
            EXPECT_EQ(z[i], zone) << i;
        }
    }
}

TEST(OctaveBank, StateLayoutIsBandsThenHalvings) {
    const Bank bank(3);
    const auto z = bank.filtic();
    // 27 band states followed by 8 halving states, one per step between the 9 octaves. Band states
    // hold 10 values for this set; halving states hold two per halving section.
    ASSERT_EQ(z.size(), 27u + 8u);
    for (std::size_t m = 0; m < z.size(); ++m) {
        EXPECT_EQ(z[m].size(), m < 27 ? 10u : 2 * PARAMS.octave_dec.size()) << m;
        EXPECT_TRUE(std::all_of(z[m].begin(), z[m].end(), [](double v) { return v == 0.0; }));
    }
}

class OctaveBankBands : public ::testing::TestWithParam<int> {};

// Two consecutive blocks against a long-double chain of sections and
// halvings run over the joined signal.
TEST_P(OctaveBankBands, MatchesLongDoubleReferenceAcrossBlocks) {
    const int bpo = GetParam();
    const Bank bank(bpo);
    const auto x = reference::noise(1024, 21);
    const auto r1 = bank.run(std::span(x).first(512), bank.filtic());
    const auto r2 = bank.run(std::span(x).subspan(512), r1.zfs);
    ASSERT_EQ(r2.y.size(), static_cast<std::size_t>(9 * bpo));

    reference::LSignal current = reference::widen(x);
    for (int j = 0; j < NOCTAVE; ++j) {
        // Octave j runs at 1/2^j of the input rate, so each 512-sample block yields 512 >> j
        // samples per band; j = 3 gives 64.
        const std::size_t per_block = 512u >> j;
        for (int i = 0; i < bpo; ++i) {
            // j = 0 is the top octave, so its bands take the highest indices, (NOCTAVE - 1) * bpo
            // onward.
            const std::size_t k = std::size_t((NOCTAVE - 1 - j) * bpo + i);
            const auto ref = reference::sections_filter(rows(bank.set.band(k)), current);
            ASSERT_EQ(r1.y[k].size(), per_block);
            ASSERT_EQ(r2.y[k].size(), per_block);
            EXPECT_EQ(r2.dec[k], 1 << j);
            for (std::size_t n = 0; n < per_block; ++n) {
                ASSERT_NEAR(r1.y[k][n], (double)ref[n], 1e-10) << "band " << k << " n " << n;
                ASSERT_NEAR(r2.y[k][n], (double)ref[per_block + n], 1e-10) << "band " << k << " n " << n;
            }
        }
        // The reference halves the whole joined signal, so the bank's block-wise halving must
        // continue seamlessly across the block boundary.
        current = reference::even_positions(reference::sections_filter(rows(PARAMS.octave_dec), current));
    }
}

TEST_P(OctaveBankBands, TwoHalfBlocksEqualOneBlock) {
    const int bpo = GetParam();
    const Bank bank(bpo);
    const auto x = reference::noise(512, 22);
    // A split at 256 must reproduce the single run and its final states exactly.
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

TEST(OctaveBank, EmptyBlockKeepsTheStates) {
    const Bank bank(1);
    const auto warm = bank.run(reference::noise(100, 23), bank.filtic());
    // An empty block gives nine empty band outputs and returns the states unchanged.
    const auto r = bank.run(std::vector<double>{}, warm.zfs);
    ASSERT_EQ(r.y.size(), 9u);
    for (const auto& band : r.y)
        EXPECT_TRUE(band.empty());
    EXPECT_EQ(r.zfs, warm.zfs);
}

TEST(OctaveBank, WrongStateListIsAnError) {
    const Bank bank(3);
    auto z = bank.filtic();
    // Three malformed lists: one state missing, a halving state of 4 values, and a band state of 8
    // instead of 10.
    z.pop_back();
    EXPECT_THROW(bank.run(std::vector<double>{1.0}, z), Error);
    z = bank.filtic();
    z[27].resize(4);
    EXPECT_THROW(bank.run(std::vector<double>{1.0}, z), Error);
    z = bank.filtic();
    z[0].resize(8);
    EXPECT_THROW(bank.run(std::vector<double>{1.0}, z), Error);
}

TEST(OctaveBank, DecimationFactors) {
    // Per-band decimation for one band per octave: the lowest octave is halved 8 times (2^8 =
    // 256), the top octave not at all.
    EXPECT_EQ(octave_bank_decimations(1), (std::vector<int>{256, 128, 64, 32, 16, 8, 4, 2, 1}));
}

}  // namespace
}  // namespace veltrane::signal
