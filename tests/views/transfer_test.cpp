/*
 * Tests TransferFunctionWidget without a window. A fixture connects an AudioBuffer to the widget
 * and feeds it whole blocks taken from given channel vectors. The tests check the delay search
 * with either channel as reference, the CSV export of every bin, and delay tracking. They also
 * cover what one channel or a silent channel produces, how low coherence dims or blanks the
 * curves, and how a wrapped phase breaks. Further tests store a trace and round-trip it through
 * QSettings, and clamp stored settings to the values the analysis accepts.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "core/settingsstore.h"
#include "plotting/curve.h"
#include "testutil.h"
#include "views/common/viewsettings.h"
#include "views/transfer/transferfunctionplotwidget.h"
#include "views/transfer/transferfunctionviewmodel.h"
#include "views/transfer/transferfunctionwidget.h"

namespace vv = veltrane::views;
using veltrane::Array2D;

namespace {

// The fixed seed makes every run see the same noise.
std::vector<double> noise(std::size_t n, unsigned seed, double sigma = 0.1) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    std::vector<double> x(n);
    for (double& v : x)
        v = g(rng);
    return x;
}

// x scaled and delayed by whole samples.
std::vector<double> delayed(const std::vector<double>& x, std::size_t samples, double gain) {
    // The first `samples` outputs stay zero, which is the signal's silence before the delayed copy
    // starts.
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t i = samples; i < x.size(); ++i)
        y[i] = gain * x[i - samples];
    return y;
}

// The first row holds the column names, and each later row appends one value per column. An empty
// cell becomes NaN, and a short row throws from at().
std::map<std::string, std::vector<double>> csv_columns(const std::string& text) {
    const auto rows = veltrane::test::csv_rows(text);
    std::map<std::string, std::vector<double>> columns;
    for (std::size_t c = 0; c < rows.at(0).size(); ++c)
        for (std::size_t r = 1; r < rows.size(); ++r)
            columns[rows[0][c]].push_back(rows[r].at(c).empty() ? std::nan("") : std::stod(rows[r][c]));
    return columns;
}

// True on an empty vector, so an empty curve also passes.
bool all_finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}
// Also true on an empty vector.
bool none_finite(const std::vector<double>& v) {
    return std::none_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &widget,
                         &vv::TransferFunctionWidget::handle_new_data);
        widget.set_buffer(&buffer);
    }

    // Whole 512-frame blocks of the channels from `pushed` on, as the capture
    // sends them, with a display tick after each.
    void feed(const std::vector<std::vector<double>>& channels, std::size_t frames) {
        // Only whole blocks are sent. A remainder shorter than FRAMES_PER_BUFFER is dropped.
        for (std::size_t b = 0; b < frames / veltrane::FRAMES_PER_BUFFER; ++b) {
            Array2D block(channels.size(), veltrane::FRAMES_PER_BUFFER);
            for (std::size_t c = 0; c < channels.size(); ++c)
                for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                    block(c, k) = channels[c][(pushed + k) % channels[c].size()];
            buffer.handle_new_data(block, 0.0, false);
            pushed += veltrane::FRAMES_PER_BUFFER;
            widget.canvasUpdate();
        }
    }

    vv::TransferFunctionPlotWidget& plot() { return *widget.plot(); }
    vv::TransferFunctionViewModel& model() { return *widget.transfer_view_model(); }

    veltrane::audio::AudioBuffer buffer;
    vv::TransferFunctionWidget widget{nullptr};
    // Shared across feed calls within one test, so later feeds continue the same sample stream.
    std::size_t pushed = 0;
};

TEST_F(TransferTest, MeasuresEitherWayRoundFindsTheDelayAndExportsEveryBin) {
    // Channel 2 is channel 1 at half the level, a millisecond later.
    const std::vector<double> x = noise(48000 * 3, 1);
    const std::vector<double> y = delayed(x, 48, 0.5);
    // Before any data the export holds only the header.
    EXPECT_EQ(widget.export_csv(), "frequency_hz,magnitude_db,phase_deg,coherence\n");  // nothing yet

    struct Case {
        int reference;
        double gain_db, delay_ms;
    };
    // With reference 0, y is x at half the level: 20·log10(0.5) = -6.0206 dB, and 48 samples late,
    // i.e. +1 ms. With reference 1 the roles swap, giving +6.0206 dB and -1 ms.
    for (const Case c : {Case{0, -6.0206, 1.0}, Case{1, 6.0206, -1.0}}) {
        // Index 0 selects a 4096-point FFT, which gives 4096/2 + 1 = 2049 bins below.
        widget.settings().set("fftSize", 0);
        widget.settings().set("referenceChannel", c.reference);
        // Clears the first case's compensation, so the second case searches from zero.
        widget.settings().set("compensationDelay", 0.0);
        // The second case continues at pushed = 96000 and wraps back into the 3 s noise.
        feed({x, y}, 48000 * 2);
        widget.find_delay();
        ASSERT_TRUE(widget.wait_for_delay(30.0));
        EXPECT_NEAR(widget.compensation_ms(), c.delay_ms, 1e-3) << c.reference;
        EXPECT_NEAR(widget.analysis().compensation(), c.delay_ms / 1000.0, 1e-6);
        widget.canvasUpdate();
        // The status shows the delay to four decimals, for example "-1.0000".
        EXPECT_TRUE(model().status().contains(QString::number(c.delay_ms, 'f', 4)))
            << model().status().toStdString();

        auto columns = csv_columns(widget.export_csv());
        ASSERT_EQ(columns.size(), 4u);
        ASSERT_EQ(columns["frequency_hz"].size(), 2049u);
        for (std::size_t k = 0; k < 2049; ++k) {
            const double f = columns["frequency_hz"][k];
            // Bin k sits at k·48000/4096 Hz. For example, k = 100 is 1171.875 Hz.
            ASSERT_DOUBLE_EQ(f, k * 48000.0 / 4096);
            if (f < 100.0 || f > 20000.0)
                continue;
            ASSERT_NEAR(columns["magnitude_db"][k], c.gain_db, 0.2) << f;
            // Close to zero because the found compensation removes the 1 ms phase slope.
            ASSERT_NEAR(columns["phase_deg"][k], 0.0, 3.0) << f;
            ASSERT_GT(columns["coherence"][k], 0.95) << f;
        }
    }
    const veltrane::docks::ExportInfo info = widget.export_info();
    EXPECT_EQ(info.front().second.toString(), "Transfer Function");
}

TEST_F(TransferTest, TrackingFollowsADelayThatChanges) {
    widget.settings().set("fftSize", 0);
    widget.settings().set("trackDelay", true);
    const std::vector<double> x = noise(48000 * 3, 7);
    // 48 and 150 samples are 1 ms and 3.125 ms at 48 kHz.
    for (const std::size_t lag : {48u, 150u}) {
        // Clears the earlier average and delay so each lag is measured on its own.
        widget.reset();
        // A search starts every second of signal (once the one before is
        // done), so the last one of three seconds starts well after the
        // change: what it correlates is the new delay.
        feed({x, delayed(x, lag, 1.0)}, 48000 * 3);
        // No find_delay call is made here. The tracking setting starts the searches itself.
        ASSERT_TRUE(widget.wait_for_delay(30.0));
        EXPECT_NEAR(widget.compensation_ms(), lag / 48.0, 1e-3) << lag;
    }
    widget.canvasUpdate();
    EXPECT_TRUE(model().status().contains("(tracking)")) << model().status().toStdString();
}

TEST_F(TransferTest, OneChannelSaysSoAndMeasuresNothing) {
    feed({noise(48000, 2)}, 48000);
    // With one channel no frame reaches the analysis.
    EXPECT_EQ(widget.analysis().frames(), 0);
    EXPECT_TRUE(model().channel_info().contains("two channels"));
    widget.find_delay();
    ASSERT_TRUE(widget.wait_for_delay(30.0));
    // With nothing to correlate, the compensation stays at zero.
    EXPECT_EQ(widget.compensation_ms(), 0.0);
    // Two channels, but one silent: nothing to find.
    const std::vector<double> x = noise(48000, 3);
    // The second channel is all zeros, so the find-delay step below has nothing to locate.
    feed({x, std::vector<double>(x.size(), 0.0)}, 48000);
    EXPECT_EQ(model().channel_info(), "");
    widget.find_delay();
    ASSERT_TRUE(widget.wait_for_delay(30.0));
    widget.canvasUpdate();
    EXPECT_EQ(widget.compensation_ms(), 0.0);
    EXPECT_TRUE(model().status().contains("silent")) << model().status().toStdString();
}

TEST_F(TransferTest, LowCoherenceIsDimmedOrLeftOutAndAWrappedPhaseBreaks) {
    // Noise a quarter of the signal's power on the measurement (coherence
    // about 0.8), 10 ms late (the phase turns every 100 Hz).
    const std::vector<double> x = noise(48000 * 3, 4);
    // 480 samples is 10 ms at 48 kHz.
    std::vector<double> y = delayed(x, 480, 1.0);
    // sigma 0.05 against 0.1 is a power ratio of 1/4, so SNR = 4 and coherence ≈ 4/(1+4) = 0.8.
    const std::vector<double> n = noise(x.size(), 5, 0.05);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] += n[i];
    widget.settings().set("averaging", 2);
    feed({x, y}, 48000 * 3);

    // A threshold below every bin's coherence keeps the whole magnitude in the main curve.
    widget.settings().set("coherenceThreshold", 0.1);
    EXPECT_TRUE(all_finite(plot().magnitude_curve()->y_array()));
    EXPECT_TRUE(all_finite(plot().magnitude_dim_curve()->y_array()));
    EXPECT_TRUE(all_finite(plot().coherence_curve()->y_array()));
    // Wraps leave gaps in the phase alone: about one every 100 Hz.
    const auto& phase = plot().phase_curve()->y_array();
    const auto gaps = std::count_if(phase.begin(), phase.end(), [](double v) { return std::isnan(v); });
    // Wraps every 100 Hz over roughly 20 kHz give about 200 NaN gaps, with 15 allowed either way.
    EXPECT_NEAR(gaps, 200, 15);

    // A threshold of 1.0 leaves the main magnitude curve all NaN, while the dim curve still holds
    // every value.
    widget.settings().set("coherenceThreshold", 1.0);
    EXPECT_TRUE(none_finite(plot().magnitude_curve()->y_array()));
    EXPECT_TRUE(all_finite(plot().magnitude_dim_curve()->y_array()));
    // Blanking empties the dim magnitude and phase curves, but the coherence curve is still drawn.
    widget.settings().set("blanking", 1);
    EXPECT_TRUE(plot().magnitude_dim_curve()->y_array().empty());
    EXPECT_TRUE(plot().phase_dim_curve()->y_array().empty());
    EXPECT_FALSE(plot().coherence_curve()->y_array().empty());

    // Compensated and unwrapped: the phase is whole and its axis around 0.
    widget.settings().set("coherenceThreshold", 0.1);
    // Compensating the full 10 ms removes the phase slope, so the unwrapped phase has no gaps and
    // its axis stays at ±180°.
    widget.settings().set("compensationDelay", 10.0);
    widget.settings().set("phaseUnwrapped", true);
    widget.canvasUpdate();
    EXPECT_TRUE(all_finite(plot().phase_curve()->y_array()));
    EXPECT_EQ(plot().phase_transform().coord_min(), -180.0);
    EXPECT_EQ(plot().phase_transform().coord_max(), 180.0);
}

TEST_F(TransferTest, AStoredTraceIsExportedKeptInTheSettingsAndDroppedWhenItNoLongerFits) {
    const QList<QAction*> actions = widget.actions();
    // The actions come in a fixed order, read by index below: Reset, Find delay, Store, Clear.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Reset");
    EXPECT_EQ(actions[1]->text(), "Find delay");
    QAction* store = actions[2];
    QAction* clear = actions[3];
    EXPECT_FALSE(clear->isEnabled());
    // With nothing measured yet, storing keeps no trace and Clear stays disabled.
    store->trigger();  // nothing shown yet
    EXPECT_FALSE(plot().has_stored());

    widget.settings().set("fftSize", 0);
    const std::vector<double> x = noise(48000 * 2, 6);
    // Gain 2 reads as 20·log10(2) ≈ 6.02 dB.
    feed({x, delayed(x, 0, 2.0)}, 48000);
    model().store_trace();
    EXPECT_TRUE(plot().has_stored());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_TRUE(model().stored());
    // Louder now: the stored trace keeps what was on screen.
    feed({x, delayed(x, 0, 4.0)}, 48000);
    widget.reset();
    feed({x, delayed(x, 0, 4.0)}, 48000);
    auto columns = csv_columns(widget.export_csv());
    // The four live columns plus three stored ones.
    ASSERT_EQ(columns.size(), 7u);
    EXPECT_NEAR(columns["magnitude_db"][500], 12.04, 0.01);
    EXPECT_NEAR(columns["stored_magnitude_db"][500], 6.02, 0.01);
    EXPECT_EQ(columns["stored_coherence"][500], 1.0);
    const std::vector<double> drawn = plot().stored_magnitude_curve()->y_array();
    EXPECT_FALSE(drawn.empty());

    QTemporaryDir dir;
    const QString path = dir.filePath("settings.conf");
    {
        QSettings file(path, QSettings::IniFormat);
        veltrane::QSettingsStore settings(file);
        widget.saveState(settings);
    }
    {
        QSettings file(path, QSettings::IniFormat);
        veltrane::QSettingsStore settings(file);
        vv::TransferFunctionWidget restored(nullptr);
        restored.restoreState(settings);
        EXPECT_EQ(restored.analysis().fft_size(), 4096);
        EXPECT_EQ(restored.plot()->stored_magnitude().levels, plot().stored_magnitude().levels);
        EXPECT_EQ(restored.plot()->stored_magnitude_curve()->y_array(), drawn);
        EXPECT_TRUE(restored.actions()[3]->isEnabled());
        // Stored at another size: not restored.
        file.setValue("storedFftSize", 8192);
        vv::TransferFunctionWidget other(nullptr);
        other.restoreState(settings);
        EXPECT_FALSE(other.plot()->has_stored());
    }

    // A new FFT size clears it, with a note.
    widget.settings().set("fftSize", 1);
    EXPECT_FALSE(plot().has_stored());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_TRUE(model().magnitude()->note().contains("cleared"));
}

TEST_F(TransferTest, StoredSettingsReachTheAnalysisAndBadOnesReadAsDefaults) {
    struct Case {
        const char* key;
        QVariant stored;
        QVariant expected;
    };
    // Bad values read as defaults: fftSize 9 → 2, averageCount 300 → 16, timeConstant -3 → 2.0,
    // "abc" → 0, threshold 1.5 → 0.5, smoothing 7 → 0. compensationDelay is rounded to four
    // decimals: 12.345678 → 12.3457.
    const std::vector<Case> cases{
        {"fftSize", 4, 4},
        {"fftSize", 9, 2},
        {"overlap", 0, 0},
        {"averaging", 1, 1},
        {"averageCount", 300, 16},
        {"averageCount", 64, 64},
        {"timeConstant", -3.0, 2.0},
        {"compensationDelay", "abc", 0.0},
        {"compensationDelay", 12.345678, 12.3457},
        {"coherenceThreshold", 1.5, 0.5},
        {"referenceChannel", 1, 1},
        {"smoothing", 5, 5},
        {"smoothing", 7, 0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QSettings file(dir.filePath(QString("%1.conf").arg(c.key)), QSettings::IniFormat);
        // Clears the file so each case restores from a single key.
        file.clear();
        file.setValue(c.key, c.stored);
        veltrane::QSettingsStore settings(file);
        vv::TransferFunctionWidget w(nullptr);
        w.restoreState(settings);
        EXPECT_EQ(w.settings().value(c.key), c.expected) << c.key << " " << c.stored.toString().toStdString();
    }
    // What the values do.
    QSettings file(dir.filePath("all.conf"), QSettings::IniFormat);
    for (const auto& [key, value] :
         std::vector<std::pair<QString, QVariant>>{{"fftSize", 1},
                                                   {"overlap", 0},
                                                   {"averaging", 1},
                                                   {"averageCount", 64},
                                                   {"timeConstant", 0.5},
                                                   {"compensationDelay", 12.345678},
                                                   {"referenceChannel", 1},
                                                   {"smoothing", 5},
                                                   {"phaseUnwrapped", true}})
        file.setValue(key, value);
    veltrane::QSettingsStore settings(file);
    vv::TransferFunctionWidget w(nullptr);
    w.restoreState(settings);
    const vv::TransferAnalysis& a = w.analysis();
    // fftSize 1 → 8192 points. overlap 0 → a hop of the full 4096-sample half... more precisely a
    // hop of 4096. averaging 1 → Fifo. 12.3457 ms → 0.0123457 s. smoothing 5 → 1/3 octave.
    EXPECT_EQ(a.fft_size(), 8192);
    EXPECT_EQ(a.hop(), 4096);
    EXPECT_EQ(a.averaging(), vv::TransferAnalysis::Averaging::Fifo);
    EXPECT_EQ(a.count(), 64);
    EXPECT_EQ(a.time_constant(), 0.5);
    EXPECT_DOUBLE_EQ(a.compensation(), 0.0123457);
    EXPECT_EQ(a.reference_channel(), 1);
    EXPECT_DOUBLE_EQ(a.smoothing(), 1.0 / 3.0);
    EXPECT_TRUE(a.unwrapped());
}

}  // namespace
