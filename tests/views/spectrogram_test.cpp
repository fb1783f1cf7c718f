#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSettings>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "plotting/colormap.h"
#include "plotting/spectrogramdata.h"
#include "plotting/spectrogramimagedata.h"
#include "scales/scalelist.h"
#include "testutil.h"
#include "views/common/levelscale.h"
#include "views/spectrogram/spectrogramwidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;
using veltrane::Array2D;
using veltrane::FRAMES_PER_BUFFER;
using veltrane::SAMPLING_RATE;

namespace {

using Signal = std::function<double(long long n)>;

Signal sine(double frequency, double amplitude) {
    return [=](long long n) {
        return amplitude *
               std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / SAMPLING_RATE);
    };
}

// A widget on a private history, with an image of `width` x `height` pixels.
class SpectrogramTest : public ::testing::Test {
protected:
    explicit SpectrogramTest(int width = 200, int height = 100) {
        widget.set_buffer(&buffer);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &widget,
                         &vv::Spectrogram_Widget::handle_new_data);
        image().update_screen_size(width, height);
    }

    // Whole blocks, as the capture delivers them, stamped with their time.
    void feed(long long blocks, const Signal& signal) {
        for (long long b = 0; b < blocks; ++b) {
            Array2D block(1, FRAMES_PER_BUFFER);
            for (int k = 0; k < FRAMES_PER_BUFFER; ++k)
                block(0, k) = signal(m_pushed + k);
            m_pushed += FRAMES_PER_BUFFER;
            buffer.handle_new_data(block, static_cast<double>(m_pushed) / SAMPLING_RATE, false);
        }
    }

    vp::SpectrogramImageData& image() { return *widget.image_plot()->image(); }
    void set(const char* key, const QVariant& value) {
        ASSERT_TRUE(widget.settings().set(key, value)) << key;
    }

    // Palette index of each row (top first) of the newest column.
    std::vector<int> newest_column() {
        const auto& ring = image().ring();
        const int x = (ring.write_column() + ring.canvas_width() - 1) % ring.canvas_width();
        std::vector<int> rows;
        for (int y = 0; y < ring.canvas_height(); ++y)
            rows.push_back(vp::nearest_palette_index(m_palette, ring.getpixmap().pixel(x, y)));
        return rows;
    }

    veltrane::audio::AudioBuffer buffer;
    vv::Spectrogram_Widget widget{nullptr};
    long long m_pushed = 0;
    vp::Palette m_palette = vp::make_palette();
};

double mel(double f) {
    return 2595 * std::log10(1 + f / 700);
}

}  // namespace

TEST_F(SpectrogramTest, SpectraPerBlockFollowTheHop) {
    struct Case {
        int index;                       // of the FFT-size chooser
        std::vector<long long> advance;  // of the read position, per block
    };
    const std::vector<Case> cases{
        {0, {512, 512, 512}},                    // N = 32: 64 spectra of hop 8 each block
        {9, {0, 0, 0, 0, 0, 0, 0, 4096, 0, 0}},  // N = 16384: one spectrum every eighth block
        {7, {0, 1024, 0, 1024}},                 // N = 4096
    };
    for (const Case& c : cases) {
        set("fftSize", c.index);
        widget.set_buffer(&buffer);
        for (std::size_t b = 0; b < c.advance.size(); ++b) {
            const auto before = widget.old_index();
            feed(1, sine(1000, 0.5));
            EXPECT_EQ(widget.old_index() - before, c.advance[b]) << c.index << " block " << b;
        }
    }
}

TEST_F(SpectrogramTest, RatesJitterAndColumnsPerTimeRange) {
    EXPECT_EQ(widget.sfft_rate(), veltrane::signal::Fraction(3, 64));
    EXPECT_NEAR(widget.jitter_s(), 0.0426666, 1e-6);
    EXPECT_DOUBLE_EQ(image().jitter_seconds(), widget.jitter_s());
    EXPECT_EQ(image().ring().canvas_width(), 200 + 1);  // ceil(200 * 0.04267 / 10)
    for (auto [index, rate, jitter] : {std::tuple{0, veltrane::signal::Fraction(6), 0.0215},
                                       std::tuple{9, veltrane::signal::Fraction(3, 256), 0.1066666}}) {
        set("fftSize", index);
        EXPECT_EQ(widget.sfft_rate(), rate);
        EXPECT_NEAR(image().jitter_seconds(), jitter, 1e-6);
    }
    set("fftSize", 7);

    // Ten seconds of audio fill one screen width of columns (200 per 10 s).
    feed(938, sine(1000, 0.5));
    EXPECT_NEAR(image().ring().write_offset(), 200.0, 2.0);
    set("timeRange", 5.0);
    const double before = image().ring().write_offset();
    feed(469, sine(1000, 0.5));
    EXPECT_NEAR(image().ring().write_offset() - before, 200.0, 2.0);
}

TEST_F(SpectrogramTest, ToneLightsItsRowOnTheScale) {
    struct Case {
        int scaleIndex;
        std::function<double(double)> warp;
    };
    const std::vector<Case> cases{
        {2, mel},
        {0, [](double f) { return f; }},
        {1, [](double f) { return std::log10(f); }},
    };
    for (const Case& c : cases) {
        set("freqScale", c.scaleIndex);
        feed(40, sine(2000, 0.5));
        const std::vector<int> rows = newest_column();
        const int brightest = static_cast<int>(std::max_element(rows.begin(), rows.end()) - rows.begin());
        // Row r (from the bottom) of h is at warp^-1 of an even step from 20 Hz to 24 kHz.
        const double r = (c.warp(2000) - c.warp(20)) / (c.warp(24000) - c.warp(20)) * (rows.size() - 1);
        EXPECT_NEAR(brightest, static_cast<double>(rows.size() - 1) - r, 1.0) << c.scaleIndex;
        EXPECT_GT(rows[static_cast<std::size_t>(brightest)], 100);
        // Away from the tone: the Hann window's leakage is far below -140 dB.
        EXPECT_EQ(rows.front(), 0);
    }
}

TEST_F(SpectrogramTest, ColourBoundsInEitherOrderOrEqual) {
    feed(40, sine(2000, 0.5));
    const std::vector<int> normal = newest_column();

    set("colorMin", 0);
    set("colorMax", -140);
    feed(40, sine(2000, 0.5));
    EXPECT_EQ(newest_column(), normal);
    auto* axis = widget.image_plot()->view_model()->color_axis()->coordinate_transform();
    EXPECT_DOUBLE_EQ(axis->toPlot(0.0), -140);

    // Equal bounds: one dB of span, so the tone's row is the top colour and
    // the rest the bottom one, with nothing in between.
    set("colorMin", -60);
    set("colorMax", -60);
    feed(40, sine(2000, 0.5));
    const std::vector<int> equal = newest_column();
    EXPECT_EQ(*std::max_element(equal.begin(), equal.end()), 255);
    EXPECT_EQ(equal.front(), 0);
    // The colour bar and the read-out span the same dB.
    EXPECT_DOUBLE_EQ(axis->toPlot(0.0), -60);
    EXPECT_DOUBLE_EQ(axis->toPlot(1.0), -59);
}

TEST_F(SpectrogramTest, CorruptSamplesShowAsTheLowestColour) {
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        feed(40, [&](long long) { return bad; });
        const std::vector<int> rows = newest_column();
        EXPECT_EQ(*std::max_element(rows.begin(), rows.end()), 0) << bad;
        // The next sound shows again at once.
        feed(40, sine(2000, 0.5));
        const std::vector<int> after = newest_column();
        EXPECT_GT(*std::max_element(after.begin(), after.end()), 200) << bad;
    }
}

TEST_F(SpectrogramTest, RedundantSettingsKeepTheTimeAxis) {
    feed(20, sine(1000, 0.5));
    const double running = widget.time_resampler().orig_index();
    ASSERT_GT(running, 5);
    // Re-applying the same values (as a restore or a re-typed value does).
    set("timeRange", 10.0);
    set("fftSize", 7);
    image().update_screen_size(200.4, 100.9);
    feed(2, sine(1000, 0.5));
    EXPECT_EQ(widget.time_resampler().orig_index(), running + 1);

    // A new time range or width restarts it.
    set("timeRange", 5.0);
    feed(2, sine(1000, 0.5));
    EXPECT_EQ(widget.time_resampler().orig_index(), 1);
    image().update_screen_size(300, 100);
    feed(2, sine(1000, 0.5));
    EXPECT_EQ(widget.time_resampler().orig_index(), 1);
}

TEST_F(SpectrogramTest, RestartWaitsForFreshData) {
    feed(4, sine(1000, 0.5));
    widget.pause();
    EXPECT_FALSE(image().is_playing());
    widget.restart();
    EXPECT_TRUE(widget.must_restart());
    // No new audio: the image stays paused.
    widget.handle_new_data(Array2D(1, FRAMES_PER_BUFFER));
    EXPECT_FALSE(image().is_playing());
    // One block: no spectrum yet at N = 4096, a hop needs two.
    feed(1, sine(1000, 0.5));
    feed(1, sine(1000, 0.5));
    EXPECT_TRUE(image().is_playing());
    EXPECT_FALSE(widget.must_restart());
}

TEST_F(SpectrogramTest, ScaleChangeErasesOtherChangesKeepTheImage) {
    feed(40, sine(2000, 0.5));
    const QImage drawn = image().pixmap();
    set("freqMin", 100);
    set("freqMax", 10000);
    set("weighting", 1);
    set("colorMin", -100);
    EXPECT_EQ(image().pixmap(), drawn);
    auto* model = widget.image_plot()->view_model();
    // A new dock reads amplitudes; the power scale keeps the old title.
    EXPECT_EQ(model->color_axis()->name(), "Level (dB(A) FS)");
    set("levelScale", 0);
    EXPECT_EQ(model->color_axis()->name(), "PSD (dB A)");
    set("levelScale", 1);

    set("freqScale", 4);
    EXPECT_EQ(image().ring().write_offset(), 0);
    const QImage& erased = image().pixmap();
    for (int x = 0; x < erased.width(); x += 7)
        ASSERT_EQ(erased.pixel(x, 50), qRgb(0, 0, 0));
}

TEST_F(SpectrogramTest, MinimumAboveMaximumDrawsTheOrderedRange) {
    set("freqMin", 10000);
    set("freqMax", 1000);
    feed(2, sine(1000, 0.5));
    auto* vertical = widget.image_plot()->view_model()->vertical_axis()->coordinate_transform();
    EXPECT_NEAR(vertical->toPlot(0.0), 1000, 1e-9);
    EXPECT_DOUBLE_EQ(widget.freq_resampler().xscaled().front(), 1000);
    EXPECT_DOUBLE_EQ(widget.freq_resampler().xscaled().back(), 10000);
}

TEST(SpectrogramWeighting, NoneAddsNothingAndALowersTheBass) {
    // 100 Hz, two otherwise equal tones: A-weighting lowers it by 19.1 dB.
    // Images of 1 x 1000 pixels, Linear 20 ... 1000 Hz, a wide colour span.
    auto level = [](int weighting) {
        veltrane::audio::AudioBuffer buffer;
        vv::Spectrogram_Widget widget(nullptr);
        widget.set_buffer(&buffer);
        widget.image_plot()->image()->update_screen_size(1, 1000);
        auto& s = widget.settings();
        s.set("timeRange", 0.1);  // ten columns a second on one pixel
        s.set("freqScale", 0);
        s.set("freqMax", 1000);
        s.set("colorMin", -200);
        s.set("colorMax", 55);  // 255 dB: one palette step per dB
        s.set("weighting", weighting);
        long long n = 0;
        for (int b = 0; b < 40; ++b) {
            Array2D block(1, FRAMES_PER_BUFFER);
            for (int k = 0; k < FRAMES_PER_BUFFER; ++k, ++n)
                block(0, k) =
                    0.5 * std::sin(2 * std::numbers::pi * 100.0 * static_cast<double>(n) / SAMPLING_RATE);
            buffer.handle_new_data(block, 0.0, false);
            widget.handle_new_data(block);
        }
        const auto& ring = widget.image_plot()->image()->ring();
        const int x = (ring.write_column() + ring.canvas_width() - 1) % ring.canvas_width();
        int best = 0;
        for (int y = 0; y < ring.canvas_height(); ++y)
            best =
                std::max(best, vp::nearest_palette_index(vp::make_palette(), ring.getpixmap().pixel(x, y)));
        return best;
    };
    EXPECT_NEAR(level(0) - level(1), 19, 1);
}

namespace {

// A sine of amplitude a on a bin centre reads 20 log10(a / 4) dB through the
// Hann window (gain 1/2, one side of the spectrum 1/2); the A curve of the
// weighting standard, 0 dB at 1 kHz.
double a_weighting_db(double f) {
    const double f2 = f * f;
    const double ra = 12194.0 * 12194.0 * f2 * f2 /
                      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) *
                       (f2 + 12194.0 * 12194.0));
    return 20 * std::log10(ra) + 2.0;
}

}  // namespace

TEST_F(SpectrogramTest, ExportsTheNewestSpectrumInDecibels) {
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()), (Rows{{"frequency_hz", "level_db"}}));
    EXPECT_TRUE(widget.exports_data());
    struct Case {
        int index;  // of the FFT-size chooser
        int weighting;
        int bin;  // of the tone
    } const cases[] = {
        {7, 0, 85},   // 996 Hz at 4096 points
        {7, 0, 171},  // a new tone at the same size: only the newest spectrum counts
        {5, 0, 21},   // 984 Hz at 1024 points
        {7, 1, 9},    // 105 Hz, A-weighted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        const int size = 32 << c.index;
        const bool new_size = size != widget.fft_size();
        set("fftSize", c.index);
        set("weighting", c.weighting);
        if (new_size) {
            // The spectrum of the previous size is no column of this one.
            EXPECT_EQ(veltrane::test::csv_rows(widget.export_csv()).size(), 1u);
        }
        const double f = c.bin * double(SAMPLING_RATE) / size;
        feed(2 * size / FRAMES_PER_BUFFER + 2, sine(f, 0.5));
        const Rows rows = veltrane::test::csv_rows(widget.export_csv());
        ASSERT_EQ(rows.size(), std::size_t(size / 2 + 2));
        EXPECT_EQ(rows[0], (std::vector<std::string>{"frequency_hz", "level_db"}));
        std::size_t peak = 1;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), 2u);
            ASSERT_DOUBLE_EQ(std::stod(rows[r][0]), double(r - 1) * SAMPLING_RATE / size);
            if (std::stod(rows[r][1]) > std::stod(rows[peak][1]))
                peak = r;
        }
        EXPECT_EQ(peak - 1, std::size_t(c.bin));
        const double weighting = c.weighting == 1 ? a_weighting_db(f) : 0.0;
        // A new dock's amplitude scale: the sine's RMS, 20 log10(0.5 / sqrt 2).
        EXPECT_NEAR(std::stod(rows[peak][1]), 20 * std::log10(0.5 / std::sqrt(2.0)) + weighting, 0.01);
    }
}

class SpectrogramSettingsFile : public veltrane::test::SettingsFixture {};

TEST_F(SpectrogramSettingsFile, EveryKeySurvivesAndBadValuesKeepTheDefaults) {
    {
        vv::Spectrogram_Widget widget(nullptr);
        auto& s = widget.settings();
        s.set("timeRange", 2.5);
        s.set("fftSize", 3);
        s.set("freqScale", 4);
        s.set("freqMin", 100);
        s.set("freqMax", 8000);
        s.set("colorMin", -90);
        s.set("colorMax", -10);
        s.set("weighting", 2);
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 2");
        veltrane::QSettingsStore store(file);
        widget.saveState(store);
        EXPECT_EQ(store.allKeys().size(), 9);
    }
    {
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 2");
        veltrane::QSettingsStore store(file);
        vv::Spectrogram_Widget widget(nullptr);
        widget.restoreState(store);
        EXPECT_DOUBLE_EQ(widget.timerange_s(), 2.5);
        EXPECT_EQ(widget.fft_size(), 256);
        EXPECT_EQ(&widget.freq_resampler().scale(), &veltrane::scales::Octave);
        EXPECT_DOUBLE_EQ(widget.freq_resampler().minfreq(), 100);
        EXPECT_DOUBLE_EQ(widget.freq_resampler().maxfreq(), 8000);
        auto* model = widget.image_plot()->view_model();
        EXPECT_DOUBLE_EQ(model->color_axis()->coordinate_transform()->toPlot(0.0), -90);
        EXPECT_DOUBLE_EQ(model->color_axis()->coordinate_transform()->toPlot(1.0), -10);
        EXPECT_EQ(model->color_axis()->name(), "Level (dB(B) FS)");
        EXPECT_EQ(widget.analysis().level_scale(), vv::kAmplitudeScale);
    }
    // Settings from before the choice existed were taken on the power scale.
    {
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 2");
        file.remove("levelScale");
        veltrane::QSettingsStore store(file);
        vv::Spectrogram_Widget widget(nullptr);
        widget.restoreState(store);
        EXPECT_EQ(widget.analysis().level_scale(), vv::kPowerScale);
        EXPECT_EQ(widget.image_plot()->view_model()->color_axis()->name(), "PSD (dB B)");
    }
    // A hand-edited file: indexes out of their lists, wrong types, out of range.
    veltrane::RememberedSettings bad;
    bad.setValue("timeRange", QString("long"));
    bad.setValue("fftSize", 10);
    bad.setValue("freqScale", -1);
    bad.setValue("freqMin", 5);
    bad.setValue("freqMax", QString("lots"));
    bad.setValue("colorMin", 500);
    bad.setValue("colorMax", QStringList{"a", "b"});
    bad.setValue("weighting", 4);
    vv::Spectrogram_Widget widget(nullptr);
    widget.restoreState(bad);
    auto& s = widget.settings();
    EXPECT_DOUBLE_EQ(s.real("timeRange"), 10.0);
    EXPECT_EQ(s.integer("fftSize"), 7);
    EXPECT_EQ(s.integer("freqScale"), 2);
    EXPECT_EQ(s.integer("freqMin"), 20);
    EXPECT_EQ(s.integer("freqMax"), 24000);
    EXPECT_EQ(s.integer("colorMin"), -140);
    EXPECT_EQ(s.integer("colorMax"), 0);
    EXPECT_EQ(s.integer("weighting"), 0);
    EXPECT_EQ(widget.fft_size(), 4096);
    EXPECT_EQ(&widget.freq_resampler().scale(), &veltrane::scales::Mel);
}

TEST(SpectrogramDialog, ItsControlsReachTheAnalysisAndLogTheirLines) {
    QWidget window;
    QPointer<QDialog> dialog;
    veltrane::test::LogCapture log;
    {
        vv::Spectrogram_Widget widget(&window);
        widget.settings_called(false);
        dialog = widget.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Spectrogram settings");

        dialog->findChild<QComboBox*>("comboBox_fftsize")->setCurrentIndex(8);
        EXPECT_EQ(widget.fft_size(), 8192);
        dialog->findChild<QComboBox*>("comboBox_freqscale")->setCurrentIndex(1);
        EXPECT_EQ(&widget.freq_resampler().scale(), &veltrane::scales::Logarithmic);
        EXPECT_TRUE(log.contains("fft_size_changed slot 8 8192 18750.000000"));
        EXPECT_EQ(log.count("freq_scale slot 1 Logarithmic"), 1);
        // Only the colour bounds wait for the end of typing.
        for (auto [name, at_once] : {std::pair{"spinBox_specmin", false}, std::pair{"spinBox_specmax", false},
                                     std::pair{"spinBox_minfreq", true}, std::pair{"spinBox_maxfreq", true}})
            EXPECT_EQ(dialog->findChild<QSpinBox*>(name)->keyboardTracking(), at_once) << name;
        // A change from elsewhere shows in the dialog.
        widget.settings().set("freqMax", 12000);
        EXPECT_EQ(dialog->findChild<QSpinBox*>("spinBox_maxfreq")->value(), 12000);
    }
    EXPECT_TRUE(dialog.isNull());
}
