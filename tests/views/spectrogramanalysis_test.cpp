/*
 * Checks SpectrogramAnalysis against stored golden data and against itself. For each golden
 * set-up, the first test configures the analysis from the file's named values, cuts the golden
 * signal into hop-spaced frames and compares selected cells of the result. The second test checks
 * that splitting the frames into batches gives the same columns as one batch, and that changing
 * the FFT size empties the newest power spectrum. Results are Array2D grids with one row per
 * display row and one column per frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "goldensignal.h"
#include "scales/scalelist.h"
#include "views/spectrogram/spectrogramanalysis.h"

namespace vv = veltrane::views;

namespace {

// The columns of the golden signal against scripts/golden_spectrogram.py
// (numpy's FFT, scipy's window, the weighting standard's analytic curve).
// Our A curve rounds the standard's pole frequencies, which moves it by up
// to 0.007 dB: the weighted set-up allows 0.01 dB, the others 1e-7 dB.
TEST(SpectrogramAnalysis, ColumnsMatchTheIndependentComputation) {
    // One golden file per case, with its own allowance in dB. The allowance is turned into output
    // units further down.
    struct Case {
        const char* file;
        double tolerance_db;
    } const cases[] = {
        {"spectrogram_golden_mel.txt", 1e-7},
        {"spectrogram_golden_aweighted.txt", 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each file must hold exactly one set-up. Its named values are read as g["name"], and
        // g.lines holds the (column, row, value) triples to compare.
        const auto setups = veltrane::test::read_golden(c.file);
        ASSERT_EQ(setups.size(), 1u);
        const auto& g = setups.front();
        vv::SpectrogramAnalysis analysis;
        analysis.set_fft_size(static_cast<int>(g["fft"]));
        analysis.set_freq_scale(veltrane::scales::scaleAt(static_cast<int>(g["scale"])));
        analysis.set_weighting(static_cast<int>(g["weighting"]));
        analysis.set_freq_range(g["fmin"], g["fmax"]);
        analysis.set_level_range(g["lmin"], g["lmax"]);
        analysis.set_rows(static_cast<int>(g["rows"]));

        const std::vector<double> x = veltrane::test::golden_signal(static_cast<long long>(g["frames"]));
        const auto n = static_cast<std::size_t>(analysis.fft_size());
        const auto hop = static_cast<std::size_t>(analysis.hop());
        // Only frames that fit wholly inside the signal count. For example, 24000 samples with n =
        // 1024 and hop 256 give (24000 - 1024) / 256 + 1 = 89 + 1 = 90 columns.
        const auto columns = (x.size() - n) / hop + 1;
        ASSERT_EQ(columns, static_cast<std::size_t>(g["columns"]));
        const auto& out =
            analysis.process(columns, [&](std::size_t i) { return std::span(x).subspan(i * hop, n); });
        ASSERT_EQ(out.rows(), static_cast<std::size_t>(g["rows"]));
        ASSERT_EQ(out.cols(), columns);

        // The output cells are levels scaled to the level range, so the dB allowance is divided by
        // the range width. On a 100 dB range, 0.01 dB becomes 1e-4.
        const double tolerance = c.tolerance_db / std::abs(g["lmax"] - g["lmin"]);
        // Without this check, an empty golden file would pass with nothing compared.
        ASSERT_FALSE(g.lines.empty());
        for (const auto& line : g.lines) {
            const auto col = std::stoul(line.at(0));
            const auto row = std::stoul(line.at(1));
            ASSERT_NEAR(out(row, col), std::stod(line.at(2)), tolerance)
                << "column " << col << " row " << row;
        }
    }
}

// The widget hands over a block's frames in one batch or several; the
// columns must not depend on how they are cut.
TEST(SpectrogramAnalysis, BatchesOfAnySizeGiveTheSameColumns) {
    const std::vector<double> x = veltrane::test::golden_signal(24000);
    vv::SpectrogramAnalysis analysis;
    analysis.set_fft_size(1024);
    analysis.set_rows(50);
    // Here 90 columns come out, as in the worked count of the first test.
    const std::size_t n = 1024, hop = 256, columns = (x.size() - n) / hop + 1;
    auto frame = [&](std::size_t first) {
        // first is captured by value because the outer lambda has returned before the inner one
        // runs. Only x and hop are taken by reference.
        return [&, first](std::size_t i) { return std::span(x).subspan((first + i) * hop, n); };
    };
    // A full copy is kept. Each batch below is compared to it through a reference to what process
    // returns.
    const veltrane::Array2D whole = analysis.process(columns, frame(0));
    // Batches of 7 columns: 90 columns give twelve batches of 7 and a last batch of 6.
    for (std::size_t first = 0; first < columns; first += 7) {
        const std::size_t count = std::min<std::size_t>(7, columns - first);
        const auto& part = analysis.process(count, frame(first));
        for (std::size_t r = 0; r < whole.rows(); ++r)
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(part(r, i), whole(r, first + i)) << r << " " << first + i;
    }
    // The newest power spectrum has n / 2 + 1 = 513 bins at 1024 points. A new FFT size leaves it
    // empty until more frames are analysed.
    EXPECT_EQ(analysis.newest_power().size(), n / 2 + 1);
    analysis.set_fft_size(2048);
    EXPECT_TRUE(analysis.newest_power().empty());
}

}  // namespace
