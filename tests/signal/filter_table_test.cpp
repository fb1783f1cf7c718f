#include "signal/filtertable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "filter_reference.h"
#include "signal/filter.h"

namespace veltrane::signal {
namespace {

using reference::chain_gain;
using reference::response_db;
using reference::sections_gain;

const double kG = std::pow(10.0, 0.3);
// Octave breakpoints G^r of the class 1 mask, with the lowest response
// allowed within the band and the highest allowed anywhere (dB re the
// response at the exact mid-band frequency).
constexpr double kExponents[] = {0.0, 1.0 / 8, 1.0 / 4, 3.0 / 8, 1.0 / 2, 1.0, 2.0, 3.0, 4.0};
constexpr double kLowest[] = {-0.3, -0.4, -0.6, -1.3, -5.0};
constexpr double kHighest[] = {0.3, 0.3, 0.3, 0.3, 0.3, -17.5, -42.0, -61.0, -70.0};

// The octave breakpoints mapped to 1/b-octave bands, as ratios above fm.
std::vector<double> breakpoints(int b) {
    std::vector<double> r;
    for (double e : kExponents)
        r.push_back(1.0 + (std::pow(kG, 1.0 / (2 * b)) - 1.0) / (std::pow(kG, 0.5) - 1.0) *
                              (std::pow(kG, e) - 1.0));
    return r;
}

// The mask's limits at |ln(f / fm)| = x: straight in dB over log frequency
// between breakpoints, the last limit beyond them; no lower limit outside the
// band.
struct Limits {
    double lowest, highest;
};
Limits limits(const std::vector<double>& ratios, double x) {
    const auto interp = [&](const double* values, std::size_t n) {
        for (std::size_t k = 1; k < n; ++k) {
            const double x0 = std::log(ratios[k - 1]), x1 = std::log(ratios[k]);
            if (x <= x1)
                return values[k - 1] + (values[k] - values[k - 1]) * (x - x0) / (x1 - x0);
        }
        return values[n - 1];
    };
    const bool inside = x <= std::log(ratios[4]) + 1e-12;
    return {inside ? interp(kLowest, 5) : -1e9, interp(kHighest, 9)};
}

// Band i of a set: its octave below the top and its sections.
int octave_of(const BandFilterSet& set, std::size_t i) {
    return NOCTAVE - 1 - static_cast<int>(i / (set.size() / NOCTAVE));
}
std::span<const reference::SectionRow> rows(std::span<const Section> s) {
    return {s.data(), s.size()};
}

TEST(FilterTable, KeysAndUnknownKey) {
    for (int bpo : {1, 3, 6, 12, 24}) {
        const auto& set = PARAMS.bands(bpo);
        EXPECT_EQ(set.size(), static_cast<std::size_t>(9 * bpo));
        EXPECT_EQ(set.coefficients.size(), set.size() * static_cast<std::size_t>(set.sections));
        EXPECT_EQ(set.flow.size(), set.size());
        EXPECT_EQ(set.fhigh.size(), set.size());
    }
    EXPECT_EQ(PARAMS.find("5"), nullptr);
    EXPECT_THROW(PARAMS.bands(5), Error);
}

// The breakpoints the standard gives for third-octave bands.
TEST(FilterTable, ThirdOctaveBreakpointsAreTheStandardsFigures) {
    const double expected[] = {1.0, 1.02667, 1.05575, 1.08746, 1.12202, 1.29437, 1.88173, 3.05365, 5.39195};
    const auto r = breakpoints(3);
    for (std::size_t k = 0; k < r.size(); ++k)
        EXPECT_NEAR(r[k], expected[k], 0.6e-5) << k;
}

class BandSet : public ::testing::TestWithParam<int> {};

// Base-ten mid-band frequencies as the standard defines them: 1000 G^(x/b)
// for odd b, 1000 G^((2x+1)/(2b)) for even b, nine octaves symmetric about
// 1 kHz, edges G^(1/(2b)) either side.
TEST_P(BandSet, MidBandFrequenciesAreBaseTen) {
    const int b = GetParam();
    const auto& set = PARAMS.bands(b);
    const auto layout = octave_frequencies(9 * b, b);
    const int n = 9 * b;
    for (int i = 0; i < n; ++i) {
        const int x = i - n / 2;
        const double fm =
            b % 2 ? 1000.0 * std::pow(kG, double(x) / b) : 1000.0 * std::pow(kG, (2.0 * x + 1) / (2 * b));
        const double half = std::pow(kG, 1.0 / (2 * b));
        for (const auto& [value, want] : {std::pair{set.fm[i], fm},
                                          {set.flow[i], fm / half},
                                          {set.fhigh[i], fm * half},
                                          {layout.fi[i], fm},
                                          {layout.f_low[i], fm / half},
                                          {layout.f_high[i], fm * half}})
            EXPECT_NEAR(value / want, 1.0, 1e-12) << i;
    }
    EXPECT_NEAR(set.flow.front(), 44.67, 0.01);
    EXPECT_NEAR(set.fhigh.back(), 22387.2, 0.1);
}

// Every band through its halvings against the class 1 mask, from the
// coefficients alone: at the mapped breakpoints, and on a fine grid from 1 Hz
// to 24 kHz (where halving folds a tone back into the band, its folded path
// counts). The chain's gain at fm is one, so a tone there reads its own level.
TEST_P(BandSet, EveryBandMeetsTheClassOneMask) {
    const int b = GetParam();
    const auto& set = PARAMS.bands(b);
    const auto ratios = breakpoints(b);
    const auto halving = rows(PARAMS.octave_dec);
    double least_margin = 1e9;
    for (std::size_t i = 0; i < set.size(); ++i) {
        SCOPED_TRACE(::testing::Message()
                     << b << " bands per octave, band " << i << " at " << set.fm[i] << " Hz");
        const int octave = octave_of(set, i);
        const auto band = rows(set.band(i));
        const double fm = set.fm[i];
        const auto db = [&](double f) {
            return 20.0 * std::log10((double)chain_gain(halving, band, octave, f));
        };
        EXPECT_NEAR(db(fm), 0.0, 0.005);

        std::vector<double> grid;
        for (double r : ratios) {
            grid.push_back(fm * r);
            grid.push_back(fm / r);
        }
        for (int k = 0; k <= 3000; ++k)
            grid.push_back(std::pow(24000.0, k / 3000.0) * (k == 3000 ? 0.99999 : 1.0));
        for (double f : grid) {
            if (f >= 24000.0)
                continue;  // nothing reaches the bank above the input's Nyquist frequency
            const Limits lim = limits(ratios, std::abs(std::log(f / fm)));
            const double level = db(f);
            ASSERT_LE(level, lim.highest + 1e-9) << f << " Hz";
            ASSERT_GE(level, lim.lowest - 1e-9) << f << " Hz";
            if (lim.lowest < -1e8)
                least_margin = std::min(least_margin, lim.highest - level);
        }
    }
    // Outside the band the design keeps well clear of the limits.
    EXPECT_GT(least_margin, 2.0);
}

TEST_P(BandSet, EverySectionIsStable) {
    const auto& set = PARAMS.bands(GetParam());
    for (std::size_t k = 0; k < set.coefficients.size(); ++k) {
        const Section& s = set.coefficients[k];
        EXPECT_EQ(s[3], 1.0) << k;
        // Both poles inside the unit circle.
        EXPECT_LT(std::abs(s[5]), 1.0) << k;
        EXPECT_LT(std::abs(s[4]), 1.0 + s[5]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(FilterTable, BandSet, ::testing::Values(1, 3, 6, 12, 24));

// The octave bank's halving: flat to 0.01 dB below 0.24 of its input rate
// (above every band's upper edge at that rate), 90 dB down from just above a
// quarter, so nothing folds into a band unattenuated.
TEST(FilterTable, OctaveHalvingIsFlatBelowTheBandsAndDeepAboveAQuarter) {
    const auto halving = rows(PARAMS.octave_dec);
    for (const Section& s : PARAMS.octave_dec) {
        EXPECT_EQ(s[3], 1.0);
        EXPECT_LT(std::abs(s[5]), 1.0);
    }
    for (double f = 0; f <= 11520.0; f += 5.0) {
        const double db = 20.0 * std::log10((double)sections_gain(halving, f, 48000.0));
        ASSERT_LE(db, 0.001) << f;
        ASSERT_GE(db, -0.0105) << f;
    }
    for (double f = 12100.0; f <= 24000.0; f += 1.0)
        ASSERT_LT(20.0 * std::log10((double)sections_gain(halving, f, 48000.0)), -89.9) << f;
    // Each octave's upper edge in its halving's passband.
    for (int b : {1, 3, 6, 12, 24}) {
        const auto& set = PARAMS.bands(b);
        for (std::size_t i = 0; i < set.size(); ++i) {
            const int octave = octave_of(set, i);
            if (octave > 0) {
                EXPECT_LT(set.fhigh[i] * (1 << (octave - 1)), 11520.0) << b << " " << i;
            }
        }
    }
}

// The delay estimator and the long-time levels halve with the shared
// low-pass: its digits stay as they were.
TEST(FilterTable, SharedHalvingIsUnchanged) {
    const std::vector<double> decb(PARAMS.dec.b.begin(), PARAMS.dec.b.end());
    const std::vector<double> deca(PARAMS.dec.a.begin(), PARAMS.dec.a.end());
    EXPECT_EQ(decb, (std::vector<double>{0.011536697475707477, 0.03863239409987755, 0.10808835129075559,
                                         0.20611576754172498, 0.32963659619400776, 0.42517932605498265,
                                         0.4661693965957637, 0.4251793260549823, 0.3296365961940077,
                                         0.20611576754172484, 0.10808835129075547, 0.03863239409987752,
                                         0.011536697475707474}));
    EXPECT_EQ(deca, (std::vector<double>{1.0, -2.217799581317487, 6.050876867187728, -8.921323656714186,
                                         13.006330216820826, -13.58725771157039, 12.99339017045834,
                                         -9.673218888416496, 6.243626997073957, -3.1439412347242843,
                                         1.2640695988464932, -0.35467961675541876, 0.060088025064203764}));
    EXPECT_NEAR((double)response_db(decb, deca, 11520.0), -0.05, 0.002);
    double worst = -1000;
    for (double f = 11905.0; f <= 24000.0; f += 1.0)
        worst = std::max(worst, (double)response_db(decb, deca, f));
    EXPECT_LT(worst, -69.9);
}

}  // namespace
}  // namespace veltrane::signal
