#include "signal/filter_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.h"
#include "filter_reference.h"
#include "signal/filter.h"

namespace veltrane::signal {
namespace {

using reference::response_db;

std::vector<double> row(const BandCoefficients& c) {
    return {c.begin(), c.end()};
}

TEST(FilterTable, PinnedRowsAreStoredDigitForDigit) {
    const auto& one = PARAMS.bands("1");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(row(one.forward[0]),
              (std::vector<double>{0.3363108965857415, 0.0029152307841421206, -0.6666769535463926,
                                   0.0029152307841421848, 0.3363108965857415}));
    EXPECT_EQ(row(one.feedback[0]), (std::vector<double>{1.0, 1.5179045779899951, 0.6045055666013909,
                                                         0.3215227493617134, 0.2710064035996947}));
    EXPECT_EQ(one.fi[0], 16000.0);
    EXPECT_EQ(one.flow[0], 11313.70849898476);
    EXPECT_EQ(one.fhigh[0], 22627.41699796952);

    const auto& three = PARAMS.bands("3");
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(row(three.forward[0]),
              (std::vector<double>{0.043140032193149457, 0.0009913017706948664, -0.07667939614588672,
                                   0.0009913017706948963, 0.04314003219314946}));
    EXPECT_EQ(row(three.feedback[0]), (std::vector<double>{1.0, 0.3561130837789026, 1.4443960481721407,
                                                           0.26937000887611384, 0.584477620820897}));
    EXPECT_EQ(three.fi[0], 12699.208415745596);
    EXPECT_EQ(three.flow[0], 11313.70849898476);
    EXPECT_EQ(three.fhigh[0], 14254.379490245428);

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
}

TEST(FilterTable, KeysAndUnknownKey) {
    for (int bpo : {1, 3, 6, 12, 24}) {
        const auto& set = PARAMS.bands(bpo);
        EXPECT_EQ(set.size(), static_cast<std::size_t>(bpo));
        EXPECT_EQ(set.feedback.size(), set.size());
        EXPECT_EQ(set.fi.size(), set.size());
    }
    EXPECT_EQ(PARAMS.find("5"), nullptr);
    EXPECT_THROW(PARAMS.bands(5), Error);
}

class BandSet : public ::testing::TestWithParam<int> {};

TEST_P(BandSet, BandsMatchTheTopOctaveLayout) {
    const int bpo = GetParam();
    const auto& set = PARAMS.bands(bpo);
    const auto f = octave_frequencies(NOCTAVE * bpo, bpo);
    for (int i = 0; i < bpo; ++i) {
        const std::size_t k = f.fi.size() - bpo + i;
        EXPECT_NEAR(set.fi[i], f.fi[k], 1e-9 * f.fi[k]);
        EXPECT_NEAR(set.flow[i], f.f_low[k], 1e-9 * f.fi[k]);
        EXPECT_NEAR(set.fhigh[i], f.f_high[k], 1e-9 * f.fi[k]);
    }
}

TEST_P(BandSet, EachBandIsAnEllipticBandPass) {
    const int bpo = GetParam();
    const auto& set = PARAMS.bands(bpo);
    for (int i = 0; i < bpo; ++i) {
        SCOPED_TRACE("band " + std::to_string(i));
        const auto b = row(set.forward[i]);
        const auto a = row(set.feedback[i]);
        EXPECT_EQ(a[0], 1.0);
        EXPECT_NEAR(b[0], b[4], 1e-12);
        EXPECT_NEAR(b[1], b[3], 1e-12);

        EXPECT_NEAR((double)response_db(b, a, set.flow[i]), -0.5, 0.01);
        EXPECT_NEAR((double)response_db(b, a, set.fhigh[i]), -0.5, 0.01);
        // Equiripple passband: between -0.5 and 0 dB across the band.
        double top = -100, bottom = 100;
        for (int s = 0; s <= 400; ++s) {
            const double fr = set.flow[i] + (set.fhigh[i] - set.flow[i]) * s / 400.0;
            const double db = (double)response_db(b, a, fr);
            top = std::max(top, db);
            bottom = std::min(bottom, db);
        }
        EXPECT_NEAR(top, 0.0, 0.01);
        EXPECT_GT(bottom, -0.51);
        for (double edge : {0.0, 24000.0}) {
            const double db = (double)response_db(b, a, edge);
            EXPECT_GT(db, -50.05) << edge;
            EXPECT_LT(db, -49.9) << edge;
        }
    }
}

TEST_P(BandSet, EachBandIsStable) {
    const int bpo = GetParam();
    const auto& set = PARAMS.bands(bpo);
    for (int i = 0; i < bpo; ++i) {
        reference::LSignal impulse(20000, 0.0L);
        impulse[0] = 1.0L;
        const auto b = row(set.forward[i]);
        const auto a = row(set.feedback[i]);
        const auto h = reference::direct_filter(b, a, impulse);
        long double tail = 0;
        for (std::size_t n = 19000; n < h.size(); ++n)
            tail = std::max(tail, std::abs(h[n]));
        EXPECT_LT((double)tail, 1e-9) << "band " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(FilterTable, BandSet, ::testing::Values(1, 3, 6, 12, 24));

TEST(FilterTable, DecimatorKeepsTheLowerHalfAndRejectsAliases) {
    const std::vector<double> b(PARAMS.dec.b.begin(), PARAMS.dec.b.end());
    const std::vector<double> a(PARAMS.dec.a.begin(), PARAMS.dec.a.end());
    ASSERT_EQ(b.size(), 13u);
    ASSERT_EQ(a.size(), 13u);
    EXPECT_NEAR((double)response_db(b, a, 0.0), -0.05, 0.002);
    EXPECT_NEAR((double)response_db(b, a, 11520.0), -0.05, 0.002);
    for (double f = 0; f <= 11520.0; f += 5.0) {
        const double db = (double)response_db(b, a, f);
        ASSERT_LE(db, 0.001) << f;
        ASSERT_GE(db, -0.0505) << f;
    }
    double worst = -1000;
    for (double f = 11905.0; f <= 24000.0; f += 1.0)
        worst = std::max(worst, (double)response_db(b, a, f));
    EXPECT_LT(worst, -69.9);
    EXPECT_GT(worst, -70.1);
}

}  // namespace
}  // namespace veltrane::signal
