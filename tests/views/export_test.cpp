// What the views' exports hold: silence and weighting nulls as -inf, the
// meters' read-outs as shown, the Scope's own samples, and what each view
// says about its numbers.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audiobuffer.h"
#include "core/array2d.h"
#include "core/constants.h"
#include "docks/audiowidget.h"
#include "docks/widgetregistry.h"
#include "testutil.h"
#include "views/delay/delayestimatorwidget.h"
#include "views/levels/leveldata.h"
#include "views/levels/levelswidget.h"
#include "views/levels/levelviewmodel.h"
#include "views/longlevels/longlevelwidget.h"
#include "views/loudness/loudnesswidget.h"
#include "views/octave/octavespectrumwidget.h"
#include "views/pitch/pitchtrackerwidget.h"
#include "views/scope/scopewidget.h"
#include "views/slm/soundlevelmeterwidget.h"
#include "views/spectrogram/spectrogramwidget.h"
#include "views/spectrum/spectrumwidget.h"

namespace vv = veltrane::views;
using veltrane::Array2D;
using veltrane::FRAMES_PER_BUFFER;
using veltrane::docks::AudioWidget;
using Rows = std::vector<std::vector<std::string>>;
using Signal = std::function<double(long long n)>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

const Signal kSilence = [](long long) { return 0.0; };
// White noise from a fixed generator: power in every bin but 0 Hz's share.
const Signal kNoise = [](long long n) {
    std::uint64_t x = static_cast<std::uint64_t>(n) * 6364136223846793005ULL + 1442695040888963407ULL;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
};

// Feeds whole blocks of `channels` through a history into `widget`, as the
// capture does, and with `tick` a display tick after them.
void feed(AudioWidget& widget, double seconds, const std::vector<Signal>& channels, bool tick = false) {
    veltrane::audio::AudioBuffer buffer;
    widget.set_buffer(&buffer);
    QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &widget,
                     &AudioWidget::handle_new_data);
    const auto blocks = static_cast<long long>(seconds * veltrane::SAMPLING_RATE / FRAMES_PER_BUFFER);
    for (long long b = 0; b < blocks; ++b) {
        Array2D block(channels.size(), FRAMES_PER_BUFFER);
        for (std::size_t c = 0; c < channels.size(); ++c)
            for (int k = 0; k < FRAMES_PER_BUFFER; ++k)
                block(c, k) = channels[c](b * FRAMES_PER_BUFFER + k);
        buffer.handle_new_data(block, 0.0, false);
    }
    if (tick)
        widget.canvasUpdate();
    widget.set_buffer(nullptr);
}

// The column `name` of a CSV with a header, as numbers.
std::vector<double> column(const Rows& rows, const std::string& name) {
    const auto at = std::find(rows.at(0).begin(), rows.at(0).end(), name) - rows[0].begin();
    std::vector<double> values;
    for (std::size_t r = 1; r < rows.size(); ++r)
        values.push_back(std::stod(rows[r].at(static_cast<std::size_t>(at))));
    return values;
}

}  // namespace

// Silence has no level: 10 log10(0) is -inf, not the floor the screen draws
// at (-300 dB plus the weighting, or -1500 dB), and a weighting that is nil
// at 0 Hz makes that bin's level -inf whatever the signal.
TEST(ViewExports, SilenceAndWeightingNullsReadMinusInfinity) {
    enum class Expect { AllSilent, OnlyZeroHzSilent, NoneSilent };
    struct Case {
        const char* what;
        std::function<std::unique_ptr<AudioWidget>()> make;
        Signal signal;
        std::vector<std::string> levels;
        Expect expect;
    };
    auto spectrum = [](int weighting) {
        return [weighting] {
            auto w = std::make_unique<vv::Spectrum_Widget>(nullptr);
            w->setfftsize(1024);
            w->setweighting(weighting);
            return std::unique_ptr<AudioWidget>(std::move(w));
        };
    };
    auto spectrogram = [](int weighting) {
        return [weighting] {
            auto w = std::make_unique<vv::Spectrogram_Widget>(nullptr);
            w->settings().set("fftSize", 5);  // 1024 points
            w->settings().set("weighting", weighting);
            return std::unique_ptr<AudioWidget>(std::move(w));
        };
    };
    auto octave = [](int weighting) {
        return [weighting] {
            auto w = std::make_unique<vv::OctaveSpectrum_Widget>(nullptr);
            w->setweighting(weighting);
            return std::unique_ptr<AudioWidget>(std::move(w));
        };
    };
    auto long_levels = [] {
        auto w = std::make_unique<vv::LongLevelWidget>(nullptr);
        w->settings().set("RespTime", 1);
        return std::unique_ptr<AudioWidget>(std::move(w));
    };
    const Case cases[] = {
        {"FFT Spectrum, A, silence", spectrum(1), kSilence, {"level_db", "peak_db"}, Expect::AllSilent},
        {"FFT Spectrum, A, noise", spectrum(1), kNoise, {"level_db", "peak_db"}, Expect::OnlyZeroHzSilent},
        {"FFT Spectrum, C, noise", spectrum(3), kNoise, {"level_db", "peak_db"}, Expect::OnlyZeroHzSilent},
        {"FFT Spectrum, unweighted, noise", spectrum(0), kNoise, {"level_db", "peak_db"}, Expect::NoneSilent},
        {"2D Spectrogram, unweighted, silence", spectrogram(0), kSilence, {"level_db"}, Expect::AllSilent},
        {"2D Spectrogram, B, noise", spectrogram(2), kNoise, {"level_db"}, Expect::OnlyZeroHzSilent},
        {"Octave Spectrum, A, silence", octave(1), kSilence, {"level_db", "peak_db"}, Expect::AllSilent},
        {"Octave Spectrum, unweighted, noise",
         octave(0),
         kNoise,
         {"level_db", "peak_db"},
         Expect::NoneSilent},
        {"Long-time levels, silence", long_levels, kSilence, {"level_db"}, Expect::AllSilent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<AudioWidget> widget = c.make();
        feed(*widget, 1.0, {c.signal});
        const Rows rows = veltrane::test::csv_rows(widget->export_csv());
        ASSERT_GT(rows.size(), 2u);
        for (const std::string& name : c.levels) {
            const std::vector<double> levels = column(rows, name);
            for (std::size_t r = 0; r < levels.size(); ++r) {
                const bool silent =
                    c.expect == Expect::AllSilent || (c.expect == Expect::OnlyZeroHzSilent && r == 0);
                if (silent)
                    ASSERT_EQ(levels[r], -kInf) << name << " row " << r;
                else
                    ASSERT_TRUE(std::isfinite(levels[r]) && levels[r] > -200.0)
                        << name << " row " << r << ": " << levels[r];
            }
        }
    }
}

// levels.csv holds what the numeric read-outs show, refreshed ten times a
// second, not the meters' fast values, which move on every block.
TEST(ViewExports, TheMetersGiveTheirReadOutsAsShown) {
    QWidget window;
    vv::LevelViewModel model;
    vv::Levels_Widget widget(&window, &model);
    window.show();
    auto block = [](double ch1, double ch2) {
        Array2D b(2, FRAMES_PER_BUFFER);
        for (int k = 0; k < FRAMES_PER_BUFFER; ++k) {
            b(0, k) = k % 2 ? ch1 : -ch1;
            b(1, k) = k % 2 ? ch2 : -ch2;
        }
        return b;
    };
    for (int i = 0; i < 300; ++i)
        widget.handle_new_data(block(0.5, 0.25));
    for (int t = 0; t < vv::Levels_Widget::LEVEL_TEXT_LABEL_STEPS; ++t)
        widget.canvasUpdate();
    // Quieter since the last refresh: the fast values fell, the read-outs stand.
    for (int i = 0; i < 5; ++i)
        widget.handle_new_data(block(0.05, 0.05));
    ASSERT_LT(model.level_data()->level_max(), -20.0);

    const Rows rows = veltrane::test::csv_rows(widget.export_csv());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"channel", "rms_db", "peak_db"}));
    // A square wave's RMS and peak are its amplitude: 20 log10(0.5) and
    // 20 log10(0.25) dB FS once the 0.3 s response has settled (3.2 s fed).
    const double expected[][2] = {{20 * std::log10(0.5), 20 * std::log10(0.5)},
                                  {20 * std::log10(0.25), 20 * std::log10(0.25)}};
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(std::stoi(rows[ch + 1][0]), ch + 1);
        EXPECT_NEAR(std::stod(rows[ch + 1][1]), expected[ch][0], 0.01) << ch;
        EXPECT_NEAR(std::stod(rows[ch + 1][2]), expected[ch][1], 1e-12) << ch;
    }
    window.hide();
}

// The Scope's file holds the captured samples themselves, each with its time
// from the trigger, not values worked back from the plot's coordinates.
TEST(ViewExports, TheScopeGivesTheCapturedSamples) {
    const Signal ch1 = [](long long n) {
        return 0.8 * std::sin(2 * std::numbers::pi * static_cast<double>(n) / 96.0 + 0.3) +
               1e-7 * double(n % 13);
    };
    const Signal ch2 = [&](long long n) { return -0.37 * ch1(n) + 1e-3; };
    vv::Scope_Widget scope(nullptr);
    scope.set_timerange(5.0);  // 240 frames
    feed(scope, 0.1, {ch1, ch2}, true);

    const Rows rows = veltrane::test::csv_rows(scope.export_csv());
    ASSERT_EQ(rows.at(0), (std::vector<std::string>{"time_ms", "ch1", "ch2"}));
    const std::vector<double> t = column(rows, "time_ms");
    const std::vector<double> y1 = column(rows, "ch1");
    const std::vector<double> y2 = column(rows, "ch2");
    ASSERT_EQ(y1.size(), 240u);
    // Where the shown samples start in what was fed.
    long long first = -1;
    for (long long n = 0; n < 4800 && first < 0; ++n)
        if (ch1(n) == y1[0] && ch1(n + 1) == y1[1])
            first = n;
    ASSERT_GE(first, 0) << "the first sample is none of those fed";
    std::size_t zero = t.size();
    for (std::size_t k = 0; k < y1.size(); ++k) {
        ASSERT_EQ(y1[k], ch1(first + static_cast<long long>(k))) << k;
        ASSERT_EQ(y2[k], ch2(first + static_cast<long long>(k))) << k;
        if (t[k] == 0.0)
            zero = k;
    }
    ASSERT_EQ(zero, 120u);
    for (std::size_t k = 0; k < t.size(); ++k)
        ASSERT_DOUBLE_EQ(t[k], (static_cast<double>(k) - 120.0) / 48.0) << k;
    // t = 0 is the last sample below two thirds of the peak, the next one
    // rises through it (the trigger's peak is that of a part of these samples).
    const double level = *std::max_element(y1.begin(), y1.end()) * 2 / 3;
    EXPECT_LT(y1[zero], level + 1e-3);
    EXPECT_GE(y1[zero + 1], level - 1e-3);
}

// Every view names itself as the view selector does, and every view that
// exports levels says their reference and weighting, as currently set.
TEST(ViewExports, EveryViewSaysWhatItsNumbersAre) {
    auto value = [](const veltrane::docks::ExportInfo& info, const QString& key) {
        for (const auto& [k, v] : info)
            if (k == key)
                return v;
        return QJsonValue(QJsonValue::Undefined);
    };
    struct Case {
        int id;
        std::function<std::unique_ptr<AudioWidget>()> make;
        bool levels;
    };
    const Case cases[] = {
        {1, [] { return std::make_unique<vv::Scope_Widget>(nullptr); }, false},
        {2, [] { return std::make_unique<vv::Spectrum_Widget>(nullptr); }, true},
        {3, [] { return std::make_unique<vv::Spectrogram_Widget>(nullptr); }, true},
        {4, [] { return std::make_unique<vv::OctaveSpectrum_Widget>(nullptr); }, true},
        {6, [] { return std::make_unique<vv::Delay_Estimator_Widget>(nullptr); }, false},
        {7, [] { return std::make_unique<vv::LongLevelWidget>(nullptr); }, true},
        {8, [] { return std::make_unique<vv::PitchTrackerWidget>(nullptr); }, false},
        {9, [] { return std::make_unique<vv::SoundLevelMeterWidget>(nullptr); }, true},
        {10, [] { return std::make_unique<vv::LoudnessWidget>(nullptr); }, true},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<AudioWidget> widget = c.make();
        const veltrane::docks::ExportInfo info = widget->export_info();
        ASSERT_FALSE(info.empty()) << c.id;
        EXPECT_EQ(info.front(), (veltrane::docks::ExportInfo::value_type{
                                    "view", veltrane::docks::getWidgetById(c.id).Name}));
        if (c.levels) {
            EXPECT_EQ(value(info, "level_reference").toString(), "dB FS") << c.id;
            EXPECT_TRUE(value(info, "weighting").isString()) << c.id;
        }
    }

    vv::Spectrum_Widget spectrum(nullptr);
    spectrum.setfftsize(2048);
    spectrum.setweighting(3);
    spectrum.setresponsetime(0.3);
    const veltrane::docks::ExportInfo info = spectrum.export_info();
    EXPECT_EQ(value(info, "weighting").toString(), "C");
    EXPECT_EQ(value(info, "fft_size").toDouble(), 2048);
    EXPECT_EQ(value(info, "window").toString(), "Hann");
    EXPECT_EQ(value(info, "response_time_s").toDouble(), 0.3);
    spectrum.setdualchannels(true);
    EXPECT_EQ(value(spectrum.export_info(), "weighting").toString(), "none");

    QWidget window;
    vv::LevelViewModel model;
    vv::Levels_Widget meters(&window, &model);
    EXPECT_DOUBLE_EQ(value(meters.export_info(), "readout_interval_s").toDouble(), 0.1);
    EXPECT_EQ(value(meters.export_info(), "rms_response_time_s").toDouble(), 0.3);
}
