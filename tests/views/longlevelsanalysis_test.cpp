#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "goldensignal.h"
#include "views/longlevels/longlevelsanalysis.h"

namespace vv = veltrane::views;

namespace {

// Levels and envelope of the golden signal (silent ends, a stepped tone, a
// chirp) against scripts/golden_longlevels.py (scipy's Gaussian windows and
// lfilter), at three response times: from the -1500 dB of silence through
// the steps and back. The envelope is compared per bucket (its lowest and
// highest value), which does not depend on which of two nearly equal values
// a bucket keeps.
TEST(LongLevelsAnalysis, LevelsAndEnvelopeMatchTheIndependentComputation) {
    const auto setups = veltrane::test::read_golden("longlevels_golden.txt");
    ASSERT_EQ(setups.size(), 3u);
    for (const auto& g : setups) {
        SCOPED_TRACE(testing::Message() << "response " << g["response"] << " s");
        vv::LongLevelsAnalysis analysis;
        analysis.set_response_time(static_cast<int>(g["response"]));
        analysis.set_duration(static_cast<int>(g["duration"]));
        ASSERT_EQ(analysis.Ndec(), static_cast<int>(g["ndec"]));

        const std::vector<double> x = veltrane::test::golden_signal(static_cast<long long>(g["frames"]));
        const std::size_t n = analysis.frames_per_value();
        for (std::size_t i = 0; i + n <= x.size(); i += n)
            analysis.push(std::span(x).subspan(i, n));
        const auto count = static_cast<std::int64_t>(g["values"]);
        ASSERT_EQ(analysis.count(), count);
        const std::span<const double> levels = analysis.latest(count);
        ASSERT_EQ(levels.size(), static_cast<std::size_t>(count));

        std::vector<vv::MinMaxEnvelope::Point> points;
        analysis.envelope(points);
        const auto bucket = static_cast<std::int64_t>(g["bucket"]);
        int level_lines = 0;
        for (const auto& line : g.lines) {
            if (line.at(0) == "level") {
                ++level_lines;
                const auto i = std::stoul(line.at(1));
                ASSERT_NEAR(levels[i], std::stod(line.at(2)), 1e-9) << "value " << i;
                continue;
            }
            const std::int64_t number = std::stoll(line.at(1));
            std::vector<double> in_bucket;
            for (const auto& p : points)
                if (p.index / bucket == number)
                    in_bucket.push_back(p.value);
            ASSERT_TRUE(!in_bucket.empty() && in_bucket.size() <= 2) << "bucket " << number;
            const auto [lo, hi] = std::minmax_element(in_bucket.begin(), in_bucket.end());
            EXPECT_NEAR(*lo, std::stod(line.at(2)), 1e-9) << "bucket " << number;
            EXPECT_NEAR(*hi, std::stod(line.at(3)), 1e-9) << "bucket " << number;
        }
        EXPECT_GT(level_lines, 40);
    }
}

}  // namespace
