/*
 * Tests the FFT spectrum view in three layers: Spectrum_Widget's analysis and smoothing fed
 * through an AudioBuffer, SpectrumPlotWidget's bars, peaks, labels and reference, and the settings
 * dialog together with saved settings. Reference values come from the definitions, computed here
 * in long double: the Hann-windowed DFT of one bin, the A-weighting curve and the smoothing factor
 * of a response time. The fixture keeps one running frame count, so signals stay continuous across
 * feeds. The widget only analyses once set_buffer has been called and its slot is connected to the
 * buffer's signal. Settings round trips go through RememberedSettings or through a QSettings file
 * wrapped in QSettingsStore.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <numbers>
#include <random>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "core/settingsstore.h"
#include "pitch_signals.h"
#include "plotting/curve.h"
#include "plotting/filledcurve.h"
#include "plotting/frequencyformat.h"
#include "plotting/storedtrace.h"
#include "scales/scalelist.h"
#include "testutil.h"
#include "views/common/levelscale.h"
#include "views/common/viewsettings.h"
#include "views/spectrum/spectrumdata.h"
#include "views/spectrum/spectrumplotwidget.h"
#include "views/spectrum/spectrumwidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;
using veltrane::Array2D;

namespace {

using Signal = std::function<double(long long n)>;
// Long double π keeps the reference phases precise at large sample indexes.
constexpr long double kPi = std::numbers::pi_v<long double>;

// n counts samples at 48 kHz. The phase is worked out in long double before the result is narrowed
// to double.
Signal sine(long double amplitude, long double hz) {
    return [=](long long n) { return static_cast<double>(amplitude * std::sin(2 * kPi * hz * n / 48000)); };
}

// Power of bin k of the Hann-windowed frame, |DFT|^2 / N^2, straight from
// the definitions.
long double bin_power(const Signal& x, long long first, int N, int k) {
    // Sums x[first + n] * w[n] * e^(-2πikn/N) over one frame and divides the squared magnitude by
    // N².
    std::complex<long double> sum = 0;
    for (int n = 0; n < N; ++n) {
        // A symmetric Hann window, with N - 1 in the denominator. Its sum over the frame is (N -
        // 1) / 2.
        const long double w = 0.5L * (1 - std::cos(2 * kPi * n / (N - 1)));
        sum += x(first + n) * w * std::polar(1.0L, -2 * kPi * k * n / N);
    }
    // For a sine of amplitude 0.5 on bin k, the power is about (0.25 * (N - 1) / 2 / N)², near
    // 1/64, or about -18.06 dB.
    return std::norm(sum) / (static_cast<long double>(N) * N);
}

// The analytic A-weighting curve with its four pole frequencies. Adding 2.0 dB brings it to about
// 0 dB at 1 kHz.
long double a_weighting_db(long double f) {
    const long double f2 = f * f;
    const long double ra =
        12200.0L * 12200.0L * f2 * f2 /
        ((f2 + 20.6L * 20.6L) * std::sqrt((f2 + 107.7L * 107.7L) * (f2 + 737.9L * 737.9L)) *
         (f2 + 12200.0L * 12200.0L));
    return 20 * std::log10(ra) + 2.0L;
}

// Smoothing factor for a response time, from its definition: a step
// reaches 65 % after n + 1 spectra.
long double alpha_for(double seconds, int N) {
    // n is how many spectra, one per hop of N / 4 frames, fit in the response time. For 25 ms at N
    // = 8192 that is 1200 / 2048 = 0.586, and alpha = 1 - 0.35^(1 / 1.586) = 0.4842.
    const long double n = seconds * 48000.0L / (N / 4);
    return 1 - std::pow(0.35L, 1 / (n + 1));
}

// The buffer is connected to the shared widget in SetUp. The widget only analyses once a test
// calls set_buffer, directly or through start.
class SpectrumTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &spectrum,
                         &vv::Spectrum_Widget::handle_new_data);
    }

    // Pushes whole 512-frame blocks through the history, as the capture does.
    void feed(long long frames, const std::vector<Signal>& channels) {
        // Frames round up to whole blocks: 8192 frames give 16 blocks, and a single frame still
        // pushes a full block of 512.
        const long long blocks = (frames + veltrane::FRAMES_PER_BUFFER - 1) / veltrane::FRAMES_PER_BUFFER;
        for (long long b = 0; b < blocks; ++b) {
            Array2D block(channels.size(), veltrane::FRAMES_PER_BUFFER);
            for (std::size_t c = 0; c < channels.size(); ++c)
                for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                    block(c, k) = channels[c](pushed + k);
            buffer.handle_new_data(block, 0.0, false);
            pushed += veltrane::FRAMES_PER_BUFFER;
        }
    }

    // History already holds a full frame of the signal when analysis starts.
    void start(const std::vector<Signal>& channels, int fft_size) {
        // The frames are fed first, so by the time set_buffer fixes the widget's start at the
        // current position, a full frame lies behind it.
        feed(fft_size, channels);
        spectrum.set_buffer(&buffer);
    }

    vv::SpectrumPlotWidget& plot() { return *spectrum.plot(); }
    vv::Spectrum_Data& model() { return *plot().view_model(); }
    // The dB levels back from the bar tops (fractions from the top).
    std::vector<double> shown_db() {
        const auto& t = plot().vertical_transform();
        std::vector<double> db;
        for (double h : plot().signal_curve()->y_array())
            db.push_back(t.toPlot(1.0 - h));
        return db;
    }
    template <class T>
    T* control(const char* name) {
        return spectrum.settings_dialog()->findChild<T*>(name);
    }

    veltrane::audio::AudioBuffer buffer;
    vv::Spectrum_Widget spectrum{nullptr};
    long long pushed = 0;
};

// Silence for tests that need spectra without content.
const Signal kSilence = [](long long) { return 0.0; };

TEST_F(SpectrumTest, AnalysesEveryHopCompletedFrameInOneBatch) {
    // Each case lists what one batch of blocks must do to a new widget at that FFT size.
    struct Case {
        int fft_size;
        int blocks;
        long long advance;  // frames the read position moves on
        int updates;        // one per batch, however many spectra it holds
    } const cases[] = {
        {8192, 3, 0, 0},                                            // 1536 frames, hop 2048: nothing yet
        {8192, 4, 2048, 1}, {8192, 9, 4096, 2}, {1024, 1, 512, 1},  // two spectra
        {32, 3, 1536, 3},                                           // 64 spectra per block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fft_size);
        // A new widget per case shares the fixture's buffer, whose frame count keeps growing
        // across cases.
        vv::Spectrum_Widget fresh(nullptr);
        fresh.setfftsize(c.fft_size);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &fresh,
                         &vv::Spectrum_Widget::handle_new_data);
        fresh.set_buffer(&buffer);
        // set_buffer starts reading at the buffer's current end, which is where pushed stands.
        const long long start = fresh.old_index();
        EXPECT_EQ(start, pushed);
        QSignalSpy bars(fresh.plot()->signal_curve(), &vp::FilledCurve::data_changed);
        QSignalSpy peaks(fresh.plot()->peak_curve(), &vp::FilledCurve::data_changed);
        QSignalSpy labels(fresh.plot()->view_model(), &vv::Spectrum_Data::fmax_changed);
        feed(512LL * c.blocks, {sine(0.5L, 3000)});
        // The read position moves by whole hops only. At 8192 points, 9 blocks are 4608 frames,
        // which make two hops of 2048; the other 512 frames wait for the next block.
        EXPECT_EQ(fresh.old_index(), start + c.advance);
        EXPECT_EQ(bars.count(), c.updates);
        EXPECT_EQ(peaks.count(), c.updates);
        // With no spectrum analysed, no label signal has been sent and the smoothed powers are
        // still zero in all 4097 bins.
        if (c.updates == 0) {
            EXPECT_EQ(labels.count(), 0);
            EXPECT_EQ(fresh.dispbuffers1(), std::vector<double>(4097, 0.0));
        }
        QObject::disconnect(&buffer, nullptr, &fresh, nullptr);
    }
}

TEST_F(SpectrumTest, HistoryThatStartedAgainResyncsWithoutAnalysing) {
    start({sine(0.5L, 1000)}, 8192);
    feed(8192, {sine(0.5L, 1000)});
    const std::vector<double> before = spectrum.dispbuffers1();
    // Bin 170 is 996 Hz, inside the 1 kHz sine's main lobe, so it must hold power.
    ASSERT_GT(before[170], 0.0);

    // A new ring buffer starts the history from frame zero again, behind the widget's old read
    // position.
    buffer.ringbuffer = veltrane::audio::RingBuffer();
    QSignalSpy updates(plot().signal_curve(), &vp::FilledCurve::data_changed);
    feed(512, {sine(0.5L, 1000)});
    // The widget moves to the new end, 512, without analysing, and the smoothed spectrum stays as
    // it was.
    EXPECT_EQ(spectrum.old_index(), 512);
    EXPECT_EQ(updates.count(), 0);
    EXPECT_EQ(spectrum.dispbuffers1(), before);

    // From there on, analysis runs from the new start.
    feed(2048, {sine(0.5L, 1000)});
    EXPECT_EQ(spectrum.old_index(), 512 + 2048);
    EXPECT_EQ(updates.count(), 1);
}

// A sine on a bin centre, weighted or not, one or many spectra per batch,
// against the window, the normalisation and the smoothing computed here from
// their definitions; then a new frequency range starts the smoothing afresh.
TEST_F(SpectrumTest, LevelsFollowTheWindowTheSmoothingAndTheWeighting) {
    // 3000 Hz falls on bin 3000 * N / 48000: 512 at 8192 points and 16 at 256.
    struct Case {
        int fft_size;
        int bin;  // of 3000 Hz
        int weighting;
    } const cases[] = {{8192, 512, 0}, {8192, 512, 1}, {256, 16, 0}};
    const Signal tone = sine(0.5L, 3000);
    for (const Case& c : cases) {
        // Labels the case as size * 10 + weighting, for example 81921 for 8192 points with
        // A-weighting.
        SCOPED_TRACE(c.fft_size * 10 + c.weighting);
        vv::Spectrum_Widget fresh(nullptr);
        fresh.setfftsize(c.fft_size);
        fresh.setweighting(c.weighting);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &fresh,
                         &vv::Spectrum_Widget::handle_new_data);
        // The history holds a full frame before the widget starts, as start does.
        feed(8192, {tone});
        fresh.set_buffer(&buffer);
        const long double alpha = alpha_for(0.025, c.fft_size);
        const long long hop = c.fft_size / 4;
        // A batch is at least one 512-frame block. At 256 points the hop is 64, so one block holds
        // 8 spectra. At 8192 points the step is one hop of 2048.
        const long long step = std::max(hop, 512LL);

        long double smoothed = 0;
        long long end = fresh.old_index();
        for (int batch = 0; batch < 6; ++batch) {
            feed(step, {tone});
            // The same exponential smoothing as the widget uses, one spectrum per hop. Each frame
            // ends at end and starts N frames earlier.
            for (long long i = 0; i < step / hop; ++i, end += hop)
                smoothed =
                    (1 - alpha) * smoothed + alpha * bin_power(tone, end - c.fft_size, c.fft_size, c.bin);
            ASSERT_EQ(fresh.old_index(), end);
            // The tolerance is relative, 1e-12 of the value, so it scales with the bin's power.
            EXPECT_NEAR(fresh.dispbuffers1()[c.bin], static_cast<double>(smoothed), 1e-12 * smoothed);
        }
        // A new dock reads on the amplitude scale: 2 |X|^2 / (sum w)^2, and
        // Hann's sum is N/2, so 10 log10(8) above |X|^2 / N^2.
        const long double expected_db = 10 * std::log10(smoothed + 1e-30L) +
                                        (c.weighting == 1 ? a_weighting_db(3000) : 0) + 10 * std::log10(8.0L);
        const auto& t = fresh.plot()->vertical_transform();
        // y_array is the bar top as a fraction from the plot's top, so 1 minus it converts back
        // through the vertical transform.
        const double shown = t.toPlot(1.0 - fresh.plot()->signal_curve()->y_array()[c.bin]);
        EXPECT_NEAR(shown, static_cast<double>(expected_db), 1e-6);
        EXPECT_EQ(fresh.plot()->view_model()->fmaxValue(), "3000 Hz");

        // Smoothing history cleared: the next batch starts from zero power.
        fresh.setMinMaxFreq(100, 10000);
        EXPECT_EQ(fresh.dispbuffers1(), std::vector<double>(c.fft_size / 2 + 1, 0.0));
        feed(step, {tone});
        // The reference smoothing also restarts from zero, matching the cleared state.
        smoothed = 0;
        for (long long i = 0; i < step / hop; ++i, end += hop)
            smoothed = (1 - alpha) * smoothed + alpha * bin_power(tone, end - c.fft_size, c.fft_size, c.bin);
        EXPECT_NEAR(fresh.dispbuffers1()[c.bin], static_cast<double>(smoothed), 1e-12 * smoothed);
        QObject::disconnect(&buffer, nullptr, &fresh, nullptr);
    }
}

TEST_F(SpectrumTest, ResponseTimeCountsSpectraOfTheCurrentHop) {
    struct Case {
        int fft_size;
        double seconds;
        double alpha;  // the worked examples where there are some
    } const cases[] = {
        {8192, 0.025, 0.484159},
        {8192, 1.0, 0.042050},
        {32, 0.3, static_cast<double>(alpha_for(0.3, 32))},
        {16384, 5.0, static_cast<double>(alpha_for(5.0, 16384))},
    };
    for (const Case& c : cases) {
        vv::Spectrum_Widget fresh(nullptr);
        // Either order: a new size recomputes the hop of the current time.
        fresh.setresponsetime(c.seconds);
        fresh.setfftsize(c.fft_size);
        EXPECT_EQ(fresh.hop(), c.fft_size / 4);
        // For 1 s at 8192 points, n = 48000 / 2048 = 23.44 and alpha = 1 - 0.35^(1 / 24.44) =
        // 0.04205.
        EXPECT_NEAR(fresh.alpha(), c.alpha, 1e-6) << c.fft_size << " " << c.seconds;
    }
}

// The pitch label at the default size, through the whole analysis: sines
// 50 Hz ... 4 kHz (nothing at 2f and 3f) at -6 and -20 dB FS and harmonic
// tones 55 Hz ... 2 kHz within 5 cents, never a sub-multiple. (With the
// harmonic product alone a 1 kHz sine at -20 dB FS read 334 Hz.)
TEST_F(SpectrumTest, PitchLabelReadsTheFundamentalToTheCent) {
    struct Case {
        std::string name;
        double truth;
        Signal x;
    };
    std::vector<Case> cases;
    for (const double amplitude : {0.5, 0.1})
        for (int i = 0; i <= 13; ++i) {
            // 14 frequencies spaced evenly on a log scale from 50 to 4000 Hz, each at two
            // amplitudes, and 12 harmonic tones below: 40 cases.
            const double f = 50.0 * std::pow(4000.0 / 50.0, i / 13.0);
            cases.push_back({"sine at " + std::to_string(amplitude), f, pitch_signals::Sine{f, amplitude}});
        }
    for (int i = 0; i <= 11; ++i) {
        const double f0 = 55.0 * std::pow(2000.0 / 55.0, i / 11.0);
        cases.push_back({"harmonic tone", f0, pitch_signals::HarmonicTone{f0, 0.3}});
    }
    for (const auto& [name, truth, x] : cases) {
        SCOPED_TRACE(testing::Message() << name << ", " << truth << " Hz");
        vv::Spectrum_Widget fresh(nullptr);
        ASSERT_EQ(fresh.fft_size(), 8192);
        // Each case has its own history starting at frame zero, and the widget stays at its
        // default 8192 points.
        veltrane::audio::AudioBuffer history;
        QObject::connect(&history, &veltrane::audio::AudioBuffer::new_data_available, &fresh,
                         &vv::Spectrum_Widget::handle_new_data);
        fresh.set_buffer(&history);
        // 3 * 8192 frames, in 48 blocks, let several spectra pass through the smoothing before the
        // label is read.
        for (long long n = 0; n < 3 * 8192; n += veltrane::FRAMES_PER_BUFFER) {
            Array2D block(1, veltrane::FRAMES_PER_BUFFER);
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                block(0, k) = x(n + k);
            history.handle_new_data(block, 0.0, false);
        }
        const double pitch = fresh.plot()->fpitch();
        // The pitch must be within 5 cents of the true value.
        EXPECT_NEAR(pitch_signals::cents(pitch, truth), 0.0, 5.0) << pitch;
        // The label's text is format_pitch of the same pitch, and its position is the pitch's
        // screen fraction.
        EXPECT_EQ(fresh.plot()->view_model()->fpitchDisplayText(), vp::format_pitch(pitch));
        EXPECT_DOUBLE_EQ(fresh.plot()->view_model()->fpitchValue(),
                         fresh.plot()->horizontal_transform().toScreen(pitch));
    }
}

// The tuner's texts of the two tones of the report, and "--" at the left
// edge for silence.
TEST_F(SpectrumTest, PitchLabelTexts) {
    struct Case {
        Signal x;
        const char* text;
    } const cases[] = {
        {sine(0.1L, 440), "440 Hz (A4 +0 ct)"},
        {sine(0.1L, 1000), "1.0 kHz (B5 +21 ct)"},  // 1200 log2(1000 / 987.767) = 21.3
        {[](long long) { return 0.0; }, "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vv::Spectrum_Widget fresh(nullptr);
        veltrane::audio::AudioBuffer history;
        QObject::connect(&history, &veltrane::audio::AudioBuffer::new_data_available, &fresh,
                         &vv::Spectrum_Widget::handle_new_data);
        fresh.set_buffer(&history);
        for (long long n = 0; n < 3 * 8192; n += veltrane::FRAMES_PER_BUFFER) {
            Array2D block(1, veltrane::FRAMES_PER_BUFFER);
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                block(0, k) = c.x(n + k);
            history.handle_new_data(block, 0.0, false);
        }
        EXPECT_EQ(fresh.plot()->view_model()->fpitchDisplayText(), QString::fromUtf8(c.text));
        // For silence, the label sits at position 0, the plot's left edge.
        if (std::string(c.text) == "--") {
            EXPECT_EQ(fresh.plot()->view_model()->fpitchValue(), 0.0);
        }
    }
}

// The speech-like voice through the label at its default settings: at most
// 2 % of voiced frames off by an octave or more, median error under 25
// cents, against the pitch at the middle of the newest frame.
TEST_F(SpectrumTest, PitchLabelOnASpeechLikeSignal) {
    const pitch_signals::SpeechLike speech;
    spectrum.set_buffer(&buffer);
    pitch_signals::Score score;
    std::int64_t shown = spectrum.old_index();
    while (pushed < static_cast<long long>(speech.samples().size())) {
        feed(veltrane::FRAMES_PER_BUFFER, {[&](long long n) { return speech(n); }});
        // At 8192 points, three of every four blocks complete no hop, and those are skipped.
        if (spectrum.old_index() == shown)
            continue;
        shown = spectrum.old_index();
        // The newest analysed frame ends one hop before old_index, because the read position moves
        // on by a hop after each frame.
        const long long last_frame_end = shown - spectrum.hop();
        const double truth = speech.frame_pitch(last_frame_end - spectrum.fft_size(), spectrum.fft_size());
        // Only voiced frames, with a true pitch above zero, are scored.
        if (truth > 0.0)
            score.add(spectrum.plot()->fpitch(), truth);
    }
    ASSERT_GT(score.frames, 150u);
    EXPECT_LE(score.gross_share(), 0.02) << score.gross << " of " << score.frames;
    EXPECT_LT(score.median_cents(), 25.0);
}

TEST_F(SpectrumTest, ThirtyTwoPointsGiveSeventeenBins) {
    // 32 points at 48 kHz give 17 bins, 1500 Hz apart, from 0 to 24000 Hz.
    spectrum.setfftsize(32);
    ASSERT_EQ(spectrum.freq().size(), 17u);
    for (std::size_t k = 0; k < 17; ++k)
        EXPECT_EQ(spectrum.freq()[k], 1500.0 * k);
    EXPECT_EQ(spectrum.weighting_curve().size(), 17u);
    // 4500 Hz is bin 3 of 32 points, a bin centre, so the maximum label reads exactly 4500 Hz.
    start({sine(0.5L, 4500)}, 32);
    feed(512, {sine(0.5L, 4500)});
    EXPECT_EQ(plot().signal_curve()->y_array().size(), 17u);
    EXPECT_EQ(model().fmaxValue(), "4500 Hz");
}

TEST_F(SpectrumTest, MinimumAboveMaximumShowsTheRangeSwappedAndSavesItAsEntered) {
    // The minimum is set above the maximum. Both are kept as entered, and only the axis shows them
    // swapped.
    control<QSpinBox>("spinBox_minfreq")->setValue(5000);
    control<QSpinBox>("spinBox_maxfreq")->setValue(1000);
    EXPECT_EQ(spectrum.minfreq(), 5000);
    EXPECT_EQ(spectrum.maxfreq(), 1000);
    const auto* t = model().horizontal_axis()->coordinate_transform();
    EXPECT_DOUBLE_EQ(t->coord_min(), 1000);
    EXPECT_DOUBLE_EQ(t->coord_max(), 5000);
    EXPECT_DOUBLE_EQ(plot().horizontal_transform().coord_min(), 1000);
    // The analysis still covers every bin.
    EXPECT_EQ(spectrum.freq().back(), 24000.0);

    // Saved as entered, so a restore gives the same swapped pair back.
    veltrane::RememberedSettings saved;
    spectrum.saveState(saved);
    EXPECT_EQ(saved.value("freqMin").toInt(), 5000);
    EXPECT_EQ(saved.value("freqMax").toInt(), 1000);
}

TEST_F(SpectrumTest, DualChannelShowsTheSecondRelativeToTheFirst) {
    // White noise with its half-amplitude copy: -6.02 dB in every bin, with
    // no weighting, bars from 0 dB and no peaks.
    std::vector<double> noise(200000);
    // A fixed seed makes the noise the same on every run.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (double& v : noise)
        v = u(rng);
    // Both channels index the same noise vector, the right channel at half amplitude.
    const Signal left = [&](long long n) { return noise[static_cast<std::size_t>(n)]; };
    const Signal right = [&](long long n) { return 0.5 * noise[static_cast<std::size_t>(n)]; };

    control<QComboBox>("dual")->setCurrentIndex(1);
    ASSERT_TRUE(spectrum.dual_channels());
    start({left, right}, 8192);
    feed(8192, {left, right});
    const std::vector<double> db = shown_db();
    ASSERT_EQ(db.size(), 4097u);
    // Every bin from 1 up: the second channel's power over the first is 0.25 in each bin, or -6.02
    // dB, to 1e-9.
    for (std::size_t k = 1; k < db.size(); ++k)
        ASSERT_NEAR(db[k], 20 * std::log10(0.5), 1e-9) << k;
    EXPECT_EQ(model().plotItems(), QList<QObject*>{plot().signal_curve()});
    // 0 dB on the default -100 ... -20 dB range lies above the top, at 1 - 100 / 80 = -0.25 as a
    // fraction from the top.
    const double zero = 1.0 - (0.0 + 100.0) / 80.0;
    EXPECT_DOUBLE_EQ(plot().signal_curve()->baseline(), zero);

    // One channel in: channel 1's weighted spectrum, still from 0 dB.
    const Signal tone = sine(0.5L, 3000);
    // Blocks of one channel now: the view shows channel 1's weighted spectrum, and the dual
    // baseline stays.
    feed(16384, {tone});
    const std::vector<double> single = shown_db();
    // On the amplitude scale: 10 log10(8) above |X|^2 / N^2.
    EXPECT_NEAR(single[512] - spectrum.weighting_curve()[512],
                10 * std::log10(spectrum.dispbuffers1()[512] + 1e-30) + 10 * std::log10(8.0), 1e-9);
    EXPECT_GT(single[512], -20.0);
    EXPECT_DOUBLE_EQ(plot().signal_curve()->baseline(), zero);
    EXPECT_EQ(model().plotItems().size(), 1);
}

TEST_F(SpectrumTest, DualChannelOffPutsThePeaksBackBehindTheSignalOnce) {
    // With peaks on, the peaks come first so the signal bars draw over them.
    const QList<QObject*> normal{plot().peak_curve(), plot().signal_curve()};
    EXPECT_EQ(model().plotItems(), normal);
    QSignalSpy items(&model(), &vp::Scope_Data::plot_items_changed);
    auto* dual = control<QComboBox>("dual");
    for (int round = 0; round < 2; ++round) {
        dual->setCurrentIndex(1);
        EXPECT_EQ(model().plotItems(), QList<QObject*>{plot().signal_curve()});
        dual->setCurrentIndex(0);
        EXPECT_EQ(model().plotItems(), normal);
        EXPECT_DOUBLE_EQ(plot().signal_curve()->baseline(), 1.0);
    }
    // Two rounds, each with one change on and one off, give four changes.
    EXPECT_EQ(items.count(), 4);
    // Enabling twice changes nothing.
    plot().set_peaks_enabled(true);
    EXPECT_EQ(model().plotItems(), normal);
    EXPECT_EQ(items.count(), 4);
}

// ---- plot

// The exported columns of a CSV, by header name, as numbers (an empty cell
// reads as NaN).
std::map<std::string, std::vector<double>> csv_columns(const std::string& text) {
    // Row 0 holds the header names, and each later row adds one number to every column.
    const auto rows = veltrane::test::csv_rows(text);
    std::map<std::string, std::vector<double>> columns;
    for (std::size_t c = 0; c < rows.at(0).size(); ++c)
        for (std::size_t r = 1; r < rows.size(); ++r)
            columns[rows[0][c]].push_back(rows[r].at(c).empty() ? std::nan("") : std::stod(rows[r][c]));
    return columns;
}

TEST_F(SpectrumTest, ExportGivesEveryBinAsDrawnWithItsPeak) {
    // With nothing shown, only the header line is exported.
    EXPECT_EQ(spectrum.export_csv(), "frequency_hz,level_db,peak_db\n");  // nothing shown yet

    struct Case {
        int fft_size_index;
        int weighting;
        double hz;  // a bin centre
    } const cases[] = {{8, 1, 3000.0}, {5, 0, 1500.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        control<QComboBox>("comboBox_fftsize")->setCurrentIndex(c.fft_size_index);
        control<QComboBox>("weighting")->setCurrentIndex(c.weighting);
        const int N = 32 << c.fft_size_index;
        // pushed continues from the previous case, so the history keeps growing.
        start({sine(0.5L, c.hz)}, N);
        feed(4 * N, {sine(0.5L, c.hz)});

        const std::string csv = spectrum.export_csv();
        ASSERT_EQ(csv.substr(0, csv.find('\n')), "frequency_hz,level_db,peak_db");
        auto columns = csv_columns(csv);
        const auto& f = columns["frequency_hz"];
        const auto& level = columns["level_db"];
        const auto& peak = columns["peak_db"];
        ASSERT_EQ(f.size(), std::size_t(N / 2 + 1));
        // The loudest exported bin must be the tone's bin.
        const std::size_t top = std::size_t(std::max_element(level.begin(), level.end()) - level.begin());
        EXPECT_EQ(f[top], c.hz);
        const std::vector<double> drawn = shown_db();
        for (std::size_t k = 0; k < f.size(); ++k) {
            // Bin k lies at 48000 * k / N Hz exactly.
            ASSERT_EQ(f[k], 48000.0 * double(k) / N) << k;
            if (k == 0 && c.weighting) {
                // The weighting's null at 0 Hz, drawn at a floor.
                ASSERT_EQ(level[k], -HUGE_VAL);
                ASSERT_EQ(peak[k], -HUGE_VAL);
                continue;
            }
            ASSERT_NEAR(level[k], drawn[k], 1e-9) << k;
            // The peak column matches the peak hold's values, bin for bin.
            ASSERT_NEAR(peak[k], plot().peak_hold().peak()[k], 1e-9) << k;
        }
        // The unweighted, unscaled power of the top bin in dB, so the difference to the export is
        // the weighting and the scale's offset.
        const double raw = 10 * std::log10(spectrum.dispbuffers1()[top] + 1e-30);
        EXPECT_NEAR(level[top] - raw,
                    (c.weighting ? double(a_weighting_db(c.hz)) : 0.0) + 10 * std::log10(8.0), 0.01);
    }

    // Dual-channel: the difference, without peaks.
    control<QComboBox>("dual")->setCurrentIndex(1);
    // 16 * 1024 frames of two channels at a 2:1 amplitude ratio, at the 1024 points left from the
    // last case. Bin 32 holds 1500 Hz.
    feed(16 * 1024, {sine(0.5L, 1500.0), sine(0.25L, 1500.0)});
    auto columns = csv_columns(spectrum.export_csv());
    EXPECT_NEAR(columns["level_db"][32], 20 * std::log10(0.5), 1e-3);
    // In dual mode the peak cells are empty, so they read back as NaN.
    EXPECT_TRUE(std::isnan(columns["peak_db"][32]));
}

TEST_F(SpectrumTest, AHeldReferenceIsDrawnBehindTheBarsKeptInTheSettingsAndClearedByANewSize) {
    const QList<QAction*> actions = spectrum.actions();
    // Four actions: 0 holds the reference and 1 clears it.
    ASSERT_EQ(actions.size(), 4);
    QAction* hold = actions[0];
    EXPECT_EQ(hold->text(), "Hold reference");
    EXPECT_EQ(actions[1]->text(), "Clear reference");
    EXPECT_FALSE(actions[1]->isEnabled());
    spectrum.clear_reference();  // nothing held: harmless
    hold->trigger();             // nothing shown yet: nothing to hold
    EXPECT_TRUE(plot().reference().empty());

    start({sine(0.5L, 3000)}, 8192);
    feed(4 * 8192, {sine(0.5L, 3000)});
    hold->trigger();
    vp::Curve* line = plot().reference_curve();
    // The reference line is drawn between the peaks and the bars.
    EXPECT_EQ(model().plotItems(), (QList<QObject*>{plot().peak_curve(), line, plot().signal_curve()}));
    EXPECT_TRUE(model().show_legend());
    EXPECT_TRUE(actions[1]->isEnabled());
    // Along the bar tops, to 0.01 dB.
    const auto& tops = plot().signal_curve()->y_array();
    // Two points per bin, one at each bar edge, form a stepped line. Even points carry the bar's
    // top, and odd points end at the bar's right edge.
    ASSERT_EQ(line->y_array().size(), 2 * tops.size());
    for (std::size_t k = 0; k < tops.size(); ++k) {
        ASSERT_NEAR(line->y_array()[2 * k], tops[k], 0.005 / 80) << k;
        ASSERT_EQ(line->x_array()[2 * k + 1], plot().signal_curve()->x_right_array()[k]) << k;
    }

    // Paused, the hold takes what is on screen, not the newer sound.
    spectrum.pause();
    feed(4 * 8192, {sine(0.5L, 6000)});
    hold->trigger();
    spectrum.restart();
    const std::vector<double> reference = plot().reference();
    // The held reference peaks at bin 512, 3 kHz, not at 6 kHz's bin 1024.
    EXPECT_EQ(std::max_element(reference.begin(), reference.end()) - reference.begin(), 512);

    auto columns = csv_columns(spectrum.export_csv());
    ASSERT_EQ(columns["reference_db"].size(), 4097u);
    EXPECT_EQ(columns["reference_db"][0], -HUGE_VAL);  // A weighting's null
    EXPECT_EQ(std::vector<double>(columns["reference_db"].begin() + 1, columns["reference_db"].end()),
              std::vector<double>(reference.begin() + 1, reference.end()));

    // Through a settings file into a new widget: drawn the same.
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.conf");
    {
        QSettings file(path, QSettings::IniFormat);
        veltrane::QSettingsStore store(file);
        spectrum.saveState(store);
    }
    {
        QSettings file(path, QSettings::IniFormat);
        veltrane::QSettingsStore store(file);
        vv::Spectrum_Widget restored(nullptr);
        restored.restoreState(store);
        vv::SpectrumPlotWidget& again = *restored.plot();
        EXPECT_EQ(again.reference(), reference);
        EXPECT_TRUE(again.view_model()->plotItems().contains(again.reference_curve()));
        EXPECT_EQ(again.reference_curve()->x_array(), line->x_array());
        EXPECT_EQ(again.reference_curve()->y_array(), line->y_array());
        EXPECT_TRUE(restored.actions()[1]->isEnabled());
    }

    // A stored reference of another size is kept, hidden with a note in
    // its legend entry; one that is not one level per bin of its size is
    // dropped.
    struct Misfit {
        const char* what;
        int fft_size_index, reference_size;
        QString levels;
        bool kept;
    };
    // levels_4096 holds 2049 values, one for each bin of 4096 points.
    const QString levels = vp::StoredTrace::to_text(reference);
    const QString levels_4096 = vp::StoredTrace::to_text(std::vector<double>(2049, -40.0));
    // In order: both saved sizes match their levels and are kept hidden; dropping the last value
    // leaves 4096 levels for 8192 points; 4097 levels do not fit 4096; text is not a number; 3000
    // is not one of the sizes.
    const Misfit misfits[] = {
        {"other size", 8, 4096, levels_4096, true},
        {"restored at another size", 5, 8192, levels, true},
        {"one value short", 8, 8192, levels.left(levels.lastIndexOf(' ')), false},
        {"levels of another size than stored", 8, 4096, levels, false},
        {"not numbers", 8, 8192, "-20 -30 x", false},
        {"no such size", 8, 3000, levels, false},
    };
    for (const Misfit& m : misfits) {
        SCOPED_TRACE(m.what);
        // Each case rewrites the three keys in the same file before restoring a new widget from
        // it.
        QSettings file(path, QSettings::IniFormat);
        file.setValue("fftSize", m.fft_size_index);
        file.setValue("referenceFftSize", m.reference_size);
        file.setValue("referenceLevels", m.levels);
        veltrane::QSettingsStore store(file);
        vv::Spectrum_Widget restored(nullptr);
        restored.restoreState(store);
        EXPECT_TRUE(restored.plot()->reference().empty());  // nothing drawn
        EXPECT_EQ(restored.plot()->reference_kept(), m.kept);
        EXPECT_EQ(restored.plot()->view_model()->plotItems().contains(restored.plot()->reference_curve()),
                  m.kept);
        if (!m.kept)
            continue;
        EXPECT_EQ(restored.plot()->reference_curve()->name().toStdString(),
                  "Reference (taken at " + std::to_string(m.reference_size) + " points, hidden)");
        EXPECT_TRUE(restored.plot()->reference_curve()->x_array().empty());
        // Kept across the next restart too.
        veltrane::RememberedSettings again;
        restored.saveState(again);
        EXPECT_EQ(again.value<int>("referenceFftSize", 0), m.reference_size);
    }

    // A new FFT size hides it, with a note in the view; it is not exported
    // at the other size, and shows again at its own.
    control<QComboBox>("comboBox_fftsize")->setCurrentIndex(5);
    EXPECT_TRUE(plot().reference().empty());
    EXPECT_TRUE(plot().reference_hidden());
    EXPECT_TRUE(model().plotItems().contains(line));
    EXPECT_TRUE(line->x_array().empty());
    EXPECT_TRUE(model().show_legend());
    EXPECT_EQ(model().note(), "Reference hidden: taken at 8192 points");
    EXPECT_TRUE(actions[1]->isEnabled());
    // The header is 29 characters, and the 30th is the newline, so no reference column follows at
    // this size.
    EXPECT_EQ(spectrum.export_csv().substr(0, 30), "frequency_hz,level_db,peak_db\n");
    // Back at index 8 (8192 points), the same levels are drawn again under their plain name.
    control<QComboBox>("comboBox_fftsize")->setCurrentIndex(8);
    EXPECT_EQ(plot().reference(), reference);
    EXPECT_FALSE(line->x_array().empty());
    EXPECT_EQ(line->name(), "Reference");

    // A hold at the new size replaces it; the note goes.
    control<QComboBox>("comboBox_fftsize")->setCurrentIndex(5);
    hold->trigger();  // the old bins are still on screen: nothing changes
    EXPECT_TRUE(plot().reference_hidden());
    // 2048 frames make new 1024-point spectra of 513 bins, so this hold replaces the hidden
    // reference.
    feed(2048, {sine(0.5L, 3000)});
    hold->trigger();
    EXPECT_EQ(plot().reference().size(), 513u);
    EXPECT_FALSE(plot().reference_hidden());
    EXPECT_EQ(model().note(), "");
    // Clearing drops the reference altogether, and the clear action turns off.
    actions[1]->trigger();
    EXPECT_FALSE(plot().reference_kept());
    EXPECT_FALSE(actions[1]->isEnabled());
}

// Markers, the peak list and the harmonic read-out through the widget: a
// click snaps to the tone under it, follows it, reads the level the tone
// has, survives a restart in the settings and shows in the export.
TEST_F(SpectrumTest, MarkersPeaksAndHarmonicsReadTheSpectrumAndAreKept) {
    const double f0 = 1000.0;
    // A 1 kHz sine at 0.5 with a third harmonic at 0.005. The 1:100 ratio means -40 dB and a THD
    // of 1 %.
    const Signal tone = [&](long long n) {
        const double t = double(n) / 48000.0;
        return 0.5 * std::sin(2 * std::numbers::pi * f0 * t) +
               0.005 * std::sin(2 * std::numbers::pi * 3 * f0 * t);
    };
    ASSERT_TRUE(spectrum.settings().set("harmonics", true));
    ASSERT_TRUE(spectrum.settings().set("peakList", true));
    ASSERT_TRUE(spectrum.settings().set("peakCount", 2));
    ASSERT_TRUE(spectrum.settings().set("averaging", 2));  // since reset
    start({tone}, 8192);
    feed(8 * 8192, {tone});
    spectrum.canvasUpdate();

    // A click 2 % beside the tone lands on it.
    const auto& h = plot().horizontal_transform();
    // Clicks at 1015 Hz and 2970 Hz snap onto the two tones.
    model().placeMarker(h.toScreen(f0 * 1.015));
    model().placeMarker(h.toScreen(3 * f0 * 0.99));
    ASSERT_EQ(spectrum.readouts().markers().size(), 2u);
    // Within 0.05 of a bin: 0.05 * 48000 / 8192 = 0.29 Hz.
    EXPECT_NEAR(spectrum.readouts().markers()[0], f0, 0.05 * 48000.0 / 8192);
    EXPECT_NEAR(spectrum.readouts().markers()[1], 3 * f0, 0.05 * 48000.0 / 8192);
    feed(2048, {tone});
    spectrum.canvasUpdate();
    const auto& m = spectrum.readouts().marker_readings();
    // A-weighted level of a sine of peak 0.5: -9.03 dB FS less 6.02 dB
    // (Hann's coherent gain, in the power of one bin); A is 0 dB at 1 kHz.
    EXPECT_NEAR(m[0].level_db, 20 * std::log10(0.5 / 4), 0.05);
    // The third harmonic is 40 dB below the fundamental, plus the A-weighting at 3 kHz (bin 512);
    // A-weighting is 0 dB at 1 kHz.
    EXPECT_NEAR(m[1].level_db - m[0].level_db, -40.0 + spectrum.analysis().weighting_curve()[512], 0.1);
    EXPECT_EQ(model().markerPositions().size(), 2);
    EXPECT_NEAR(model().markerPositions()[0].toDouble(), h.toScreen(m[0].frequency), 1e-9);
    EXPECT_TRUE(model().markerText().contains("M2-M1")) << model().markerText().toStdString();
    EXPECT_TRUE(model().markerText().contains("ratio 3.0000")) << model().markerText().toStdString();
    EXPECT_TRUE(model().markerText().contains("B5")) << model().markerText().toStdString();
    EXPECT_TRUE(model().peakText().startsWith("P1  ")) << model().peakText().toStdString();
    EXPECT_TRUE(model().harmonicText().contains("THD 1.00")) << model().harmonicText().toStdString();
    EXPECT_NEAR(spectrum.readouts().harmonics().thd_percent, 1.0, 0.02);

    // Up to four; a right click near one takes it away.
    for (double f : {200.0, 300.0, 400.0})
        model().placeMarker(h.toScreen(f));
    EXPECT_EQ(spectrum.readouts().markers().size(), 4u);
    // 0.005 of the plot width beside the 3 kHz marker is near enough to remove it.
    model().removeMarker(h.toScreen(3 * f0) + 0.005);
    EXPECT_EQ(spectrum.readouts().markers().size(), 3u);
    // No marker lies near the right edge, so nothing is removed.
    model().removeMarker(0.999);  // none near
    EXPECT_EQ(spectrum.readouts().markers().size(), 3u);

    std::map<QString, QString> info;
    for (const auto& [k, v] : spectrum.export_info())
        info[k] = v.toVariant().toString();
    EXPECT_TRUE(info["marker_1"].startsWith("1000.0 Hz")) << info["marker_1"].toStdString();
    EXPECT_TRUE(info.count("marker_3"));
    EXPECT_TRUE(info["peak_1"].startsWith("1000.0 Hz")) << info["peak_1"].toStdString();
    EXPECT_NEAR(info["thd_percent"].toDouble(), 1.0, 0.02);
    EXPECT_TRUE(info.count("harmonic_3"));

    // Kept in the dock's settings; the settings of a dock that never had
    // markers gain no key.
    veltrane::RememberedSettings stored;
    spectrum.saveState(stored);
    vv::Spectrum_Widget restored(nullptr);
    restored.restoreState(stored);
    ASSERT_EQ(restored.readouts().markers().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(restored.readouts().markers()[i], spectrum.readouts().markers()[i], 0.005);
    // The snapped flag of each marker is restored with its position.
    EXPECT_EQ(restored.readouts().snapped(), spectrum.readouts().snapped());
    veltrane::RememberedSettings fresh;
    // A new widget that never had markers writes no markers key.
    vv::Spectrum_Widget(nullptr).saveState(fresh);
    EXPECT_FALSE(fresh.contains("markers"));
    // Damaged text keeps what is usable.
    veltrane::RememberedSettings damaged;
    // "abc", -3 and nan are dropped; "500*" is a snapped 500; 700, 800 and 900 are kept; 1000
    // would be a fifth marker past the limit of four.
    damaged.setValue("markers", "abc 500* -3 nan 700 800 900 1000");
    restored.restoreState(damaged);
    EXPECT_EQ(restored.readouts().markers(), (std::vector<double>{500, 700, 800, 900}));
    EXPECT_EQ(restored.readouts().snapped(), (std::vector<bool>{true, false, false, false}));
}

// The line style draws the spectrum through the bin centres in place of
// the bars and their peaks, with a held reference still beneath it.
TEST_F(SpectrumTest, LineStyleReplacesTheBarsAndKeepsTheReferenceBeneath) {
    // 1024 points of silence give a reference with 513 bins to hold.
    spectrum.setfftsize(1024);
    start({kSilence}, 1024);
    feed(1024, {kSilence});
    spectrum.hold_reference();
    ASSERT_TRUE(spectrum.settings().set("style", 1));
    const auto& items = model().plotItems();
    // In line style, the plot list holds only the reference and the line, with no peaks or bars.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], plot().reference_curve());
    EXPECT_EQ(items[1], plot().line_curve());
    EXPECT_TRUE(model().lineStyle());
    feed(256, {kSilence});
    // One point per bin centre: 513 points at 1024. Point 100 lies at 100 * 48000 / 1024 = 4687.5
    // Hz.
    EXPECT_EQ(plot().line_curve()->x_array().size(), 513u);
    EXPECT_NEAR(plot().line_curve()->x_array()[100],
                plot().horizontal_transform().toScreen(100 * 48000.0 / 1024), 1e-12);
    // Back to bars: the peaks, then the reference, then the signal on top.
    ASSERT_TRUE(spectrum.settings().set("style", 0));
    EXPECT_EQ(model().plotItems(),
              (QList<QObject*>{plot().peak_curve(), plot().reference_curve(), plot().signal_curve()}));
}

TEST(SpectrumPlot, MaxFrequencyLabelTexts) {
    struct Case {
        double fmax;
        const char* text;
    } const cases[] = {
        {187.5, "187.5 Hz"}, {199.96, "200.0 Hz"},  {200.0, "200 Hz"},     {1000.5, "1000 Hz"},
        {1001.5, "1002 Hz"}, {2.9296875, "2.9 Hz"}, {24000.0, "24000 Hz"}, {0.0, "0.0 Hz"},
    };
    // Below 200 Hz the text has one decimal, so 199.96 becomes "200.0"; from 200 Hz up it is a
    // whole number. Halves round to even, as 1000.5 and 1001.5 show.
    for (const Case& c : cases)
        EXPECT_EQ(vv::SpectrumPlotWidget::fmax_text(c.fmax), c.text) << c.fmax;

    vv::SpectrumPlotWidget plot(nullptr);
    plot.setfreqrange(0, 24000);
    QSignalSpy changed(plot.view_model(), &vv::Spectrum_Data::fmax_changed);
    const std::vector<double> x{0, 187.5, 375};
    const std::vector<double> y{-50, -40, -60};
    // The last two arguments are the frequency of the maximum and the pitch.
    plot.setdata(x, y, 187.5, 375);
    EXPECT_EQ(plot.view_model()->fmaxValue(), "187.5 Hz");
    EXPECT_DOUBLE_EQ(plot.view_model()->fmaxLogicalValue(), 187.5 / 24000);
    EXPECT_EQ(plot.view_model()->fpitchDisplayText(), "375 Hz (F\u266F4 +23 ct)");
    EXPECT_DOUBLE_EQ(plot.view_model()->fpitchValue(), 375.0 / 24000);
    // Same labels again: no signal.
    plot.setdata(x, y, 187.5, 375);
    // Only the first setdata changed the labels, so only one signal was sent.
    EXPECT_EQ(changed.count(), 1);
}

TEST(SpectrumPlot, BarsSpanTheBinEdgesFromTheBaseline) {
    vv::SpectrumPlotWidget plot(nullptr);
    plot.setfreqscale(veltrane::scales::Linear);
    plot.setfreqrange(0, 24000);
    // Passing the bounds high first still gives a -100 ... -20 range.
    plot.setspecrange(-20, -100);  // either order
    const std::vector<double> x{0, 6000, 12000, 18000};
    const std::vector<double> y{-100, -60, -20, -120};
    plot.setdata(x, y, 12000, 6000);

    const vp::FilledCurve* bars = plot.signal_curve();
    // Inner bar edges lie midway between bin centres: 3000 Hz of a 24000 Hz range is 0.125.
    const std::vector<double> left{1e-10 / 24000, 0.125, 0.375, 0.625};
    const std::vector<double> right{0.125, 0.375, 0.625, 1.0};
    // Tops are fractions from the plot's top: -100 dB gives 1.0, -60 dB gives 0.5 and -20 dB gives
    // 0. -120 dB gives 1.25 and is not clipped.
    const std::vector<double> tops{1.0, 0.5, 0.0, 1.25};  // unclipped
    const double span = 80.0 + 0.001;
    // z is the level above the range's bottom over the span: -60 dB gives 40 / span. -120 dB goes
    // below zero.
    const std::vector<double> z{0.0, 40 / span, 80 / span, -20 / span};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(bars->x_left_array()[i], left[i]) << i;
        EXPECT_DOUBLE_EQ(bars->x_right_array()[i], right[i]) << i;
        EXPECT_DOUBLE_EQ(bars->y_array()[i], tops[i]) << i;
        EXPECT_DOUBLE_EQ(bars->z_array()[i], z[i]) << i;
    }
    // A baseline of 1.0 is the plot's bottom.
    EXPECT_EQ(bars->baseline(), 1.0);
    EXPECT_EQ(plot.view_model()->vertical_axis()->coordinate_transform()->coord_min(), -100);
    EXPECT_EQ(plot.view_model()->vertical_axis()->coordinate_transform()->coord_max(), -20);

    // Peaks start at the first spectrum, at full intensity.
    EXPECT_EQ(plot.peak_curve()->y_array(), tops);
    EXPECT_EQ(plot.peak_curve()->z_array(), std::vector<double>(4, 1.0));

    // Bars from 0 dB: a range of -60 ... +20 dB puts it at a quarter.
    plot.setspecrange(-60, 20);
    plot.set_baseline_dataUnits(0.0);
    EXPECT_DOUBLE_EQ(plot.signal_curve()->baseline(), 0.25);
    // -60 dB is now the range's bottom, 1.0 from the top.
    EXPECT_DOUBLE_EQ(plot.signal_curve()->y_array()[1], 1.0);  // -60 dB, redrawn on the new range
    // A display-unit baseline of 0.0 is the plot's bottom, which is 1.0 as a fraction from the
    // top.
    plot.set_baseline_displayUnits(0.0);
    EXPECT_EQ(plot.signal_curve()->baseline(), 1.0);

    // Logarithmic: the first edge lies far left of the plot, cut by the renderer.
    plot.setfreqscale(veltrane::scales::Logarithmic);
    plot.setfreqrange(20, 20000);
    // Bin 0's left edge is near 0 Hz, many decades below 20 Hz on the log axis.
    EXPECT_LT(plot.signal_curve()->x_left_array()[0], -3.0);
    // Bin 1's left edge, at 3000 Hz, over the 3 decades from 20 to 20000 Hz.
    EXPECT_DOUBLE_EQ(plot.signal_curve()->x_left_array()[1], std::log10(3000.0 / 20) / 3);
}

TEST(SpectrumPlot, PeaksHoldSixtyFourUpdatesThenFallFaster) {
    vv::SpectrumPlotWidget plot(nullptr);
    plot.setfreqrange(0, 24000);
    const std::vector<double> x{0, 100};
    const auto peak_db = [&] {
        return plot.vertical_transform().toPlot(1.0 - plot.peak_curve()->y_array()[1]);
    };
    // The first spectrum sets bin 1's peak at -30 dB; the quieter spectra after it leave it held.
    plot.setdata(x, std::vector<double>{-80, -30}, 100, 100);
    for (int update = 1; update <= 64; ++update) {
        plot.setdata(x, std::vector<double>{-80, -90}, 100, 100);
        ASSERT_DOUBLE_EQ(peak_db(), -30.0) << update;
    }
    // One step is 20 log10(0.999997) * 5000 = -0.130 dB. The fall speeds up, so after k updates
    // the drop is step * k(k+1)/2: 1, 3 and 6 steps.
    const double step = 20 * std::log10(0.999997) * 5000;
    for (int k = 1; k <= 3; ++k) {
        plot.setdata(x, std::vector<double>{-80, -90}, 100, 100);
        EXPECT_NEAR(peak_db(), -30.0 + step * k * (k + 1) / 2, 1e-9) << k;
    }
    // After three updates the drop is 6 * 0.130 = 0.78 dB.
    EXPECT_NEAR(peak_db(), -30.0 - 0.78, 0.005);
    // The peak's intensity fades by 0.975 on each of the 64 held updates.
    EXPECT_NEAR(plot.peak_curve()->z_array()[1], std::pow(0.975, 64), 1e-12);

    // While paused nothing moves; peaks switched off are not updated either.
    // (On a range that shows -90 and -10 dB: a bar off the plot draws nothing new.)
    plot.setspecrange(-100, 0);
    plot.pause();
    const double held = peak_db();
    QSignalSpy changed(plot.signal_curve(), &vp::FilledCurve::data_changed);
    // While paused, neither the bars nor the peak change.
    plot.setdata(x, std::vector<double>{-10, -10}, 0, 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(peak_db(), held);
    plot.restart();
    plot.set_peaks_enabled(false);
    // With peaks off, the bars redraw once but the peak stays where it was held.
    plot.setdata(x, std::vector<double>{-10, -10}, 0, 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(peak_db(), held);
    // Back on: it resumes from there and rises to the new level.
    plot.set_peaks_enabled(true);
    plot.setdata(x, std::vector<double>{-10, -10}, 0, 0);
    // Once back on, the peak jumps straight to a bar that rises above it.
    EXPECT_DOUBLE_EQ(peak_db(), -10.0);
}

TEST(SpectrumPlot, AxesAndWeightingTitles) {
    vv::Spectrum_Widget spectrum(nullptr);
    vv::Spectrum_Data* model = spectrum.plot()->view_model();
    EXPECT_EQ(spectrum.qml_file_name(), "Spectrum.qml");
    EXPECT_EQ(spectrum.view_model(), model);
    EXPECT_FALSE(model->show_legend());
    EXPECT_FALSE(model->show_color_axis());
    EXPECT_TRUE(model->showFrequencyTracker());
    EXPECT_TRUE(model->showPitchTracker());
    EXPECT_TRUE(model->horizontal_axis()->show_minor_grid_lines());
    EXPECT_EQ(model->horizontal_axis()->name(), "Frequency (Hz)");
    EXPECT_EQ(&model->horizontal_axis()->coordinate_transform()->scale(), &veltrane::scales::Mel);
    EXPECT_EQ(model->horizontal_axis()->formatTracker(440), "440 Hz (A4)");
    EXPECT_EQ(model->vertical_axis()->formatTracker(-42.25), "-42.2 dB");
    EXPECT_EQ(model->vertical_axis()->coordinate_transform()->coord_min(), -100);
    EXPECT_EQ(model->vertical_axis()->coordinate_transform()->coord_max(), -20);
    // A new dock reads amplitudes; the power scale keeps its old titles.
    const char* titles[] = {"Level (dB FS)", "Level (dB(A) FS)", "Level (dB(B) FS)", "Level (dB(C) FS)"};
    // A new dock has A-weighting, index 1.
    EXPECT_EQ(model->vertical_axis()->name(), titles[1]);
    for (int k = 0; k < 4; ++k) {
        spectrum.settings_dialog()->findChild<QComboBox*>("weighting")->setCurrentIndex(k);
        EXPECT_EQ(model->vertical_axis()->name(), titles[k]);
        EXPECT_EQ(spectrum.weighting(), k);
    }
    const char* power_titles[] = {"PSD (dB)", "PSD (dB A)", "PSD (dB B)", "PSD (dB C)"};
    const char* density_titles[] = {"PSD (dB FS/Hz)", "PSD (dB(A) FS/Hz)", "PSD (dB(B) FS/Hz)",
                                    "PSD (dB(C) FS/Hz)"};
    // The title follows both the weighting and the level scale, whichever of the two settings
    // changed last.
    for (int k = 0; k < 4; ++k) {
        spectrum.settings().set(QStringLiteral("weighting"), k);
        spectrum.settings().set(QStringLiteral("levelScale"), 0);
        EXPECT_EQ(model->vertical_axis()->name(), power_titles[k]);
        spectrum.settings().set(QStringLiteral("levelScale"), 2);
        EXPECT_EQ(model->vertical_axis()->name(), density_titles[k]);
    }
}

// ---- dialog

// The dialog is a child window of the widget's window, built on first use,
// shown without blocking it and gone with the widget; its reference row
// holds and clears through the widget's actions.
TEST(SpectrumDialog, BelongsToTheWindowAndDrivesTheReference) {
    QWidget window;
    // QPointer turns null once the dialog is destroyed, which the end of the test checks.
    QPointer<QDialog> dialog;
    {
        vv::Spectrum_Widget spectrum(&window);
        dialog = spectrum.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(spectrum.settings_dialog(), dialog);
        // Shows the dialog without blocking the window.
        spectrum.settings_called(false);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());

        // A flat -50 dB spectrum in all 4097 bins gives the hold something to take.
        spectrum.plot()->setdata(spectrum.freq(), std::vector<double>(spectrum.freq().size(), -50.0), 0, 0);
        const auto buttons = dialog->findChild<QWidget*>("reference")->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_FALSE(buttons[1]->isEnabled());
        buttons[0]->click();
        EXPECT_EQ(spectrum.plot()->reference().size(), 4097u);
        EXPECT_TRUE(buttons[1]->isEnabled());
        buttons[1]->click();
        EXPECT_TRUE(spectrum.plot()->reference().empty());
    }
    EXPECT_TRUE(dialog.isNull());
}

TEST(SpectrumDialog, EveryControlAppliesAndLogsItsChange) {
    // Counts the log lines each control writes when its change is applied.
    veltrane::test::LogCapture log;
    vv::Spectrum_Widget spectrum(nullptr);
    auto* dialog = spectrum.settings_dialog();
    auto combo = [&](const char* name) { return dialog->findChild<QComboBox*>(name); };
    auto spin = [&](const char* name) { return dialog->findChild<QSpinBox*>(name); };
    vv::Spectrum_Data* model = spectrum.plot()->view_model();

    combo("comboBox_fftsize")->setCurrentIndex(0);
    EXPECT_EQ(spectrum.fft_size(), 32);
    EXPECT_EQ(log.count("fft_size_changed slot 0 32 4800000.000000"), 1);
    // Index 9 is 32 << 9 = 16384 points, which gives 8193 bins.
    combo("comboBox_fftsize")->setCurrentIndex(9);
    EXPECT_EQ(spectrum.fft_size(), 16384);
    EXPECT_EQ(spectrum.freq().size(), 8193u);

    // Index 3 of the scale list is ERB, on both the axis and the plot's own transform.
    combo("comboBox_freqscale")->setCurrentIndex(3);
    EXPECT_EQ(&model->horizontal_axis()->coordinate_transform()->scale(), &veltrane::scales::Erb);
    EXPECT_EQ(&spectrum.plot()->horizontal_transform().scale(), &veltrane::scales::Erb);
    EXPECT_EQ(log.count("freq_scale slot 3 ERB"), 1);

    combo("response_time")->setCurrentIndex(3);
    EXPECT_EQ(spectrum.response_time(), 1.0);
    EXPECT_EQ(log.count("responsetimechanged slot 3 1.000000"), 1);

    spin("spinBox_specmin")->setValue(-150);
    spin("spinBox_specmax")->setValue(10);
    EXPECT_EQ(spectrum.spec_min(), -150);
    EXPECT_EQ(model->vertical_axis()->coordinate_transform()->coord_max(), 10);

    dialog->findChild<QCheckBox*>("showFreqLabels")->setChecked(false);
    dialog->findChild<QCheckBox*>("showPitchLabels")->setChecked(false);
    EXPECT_FALSE(model->showFrequencyTracker());
    EXPECT_FALSE(model->showPitchTracker());
}

class SpectrumSettingsFile : public veltrane::test::SettingsFixture {};

TEST_F(SpectrumSettingsFile, SettingsSurviveTheFileAndUnusableValuesKeepTheDefaults) {
    // Exactly these 25 keys are written; the dual-channel choice is not among them.
    const QStringList keys{"fftSize",
                           "freqScale",
                           "freqMin",
                           "freqMax",
                           "Min",
                           "Max",
                           "weighting",
                           "responseTime",
                           "showFreqLabels",
                           "showPitchLabel",
                           "referenceLevels",
                           "referenceFftSize",
                           "averaging",
                           "averageCount",
                           "markerSnap",
                           "peakList",
                           "peakCount",
                           "peakProminence",
                           "harmonics",
                           "harmonicsLock",
                           "thdLow",
                           "thdHigh",
                           "smoothing",
                           "style",
                           "levelScale"};
    {
        vv::Spectrum_Widget spectrum(nullptr);
        auto* d = spectrum.settings_dialog();
        d->findChild<QComboBox*>("dual")->setCurrentIndex(1);
        // Index 5 is 1024 points, which the restore below must give back.
        d->findChild<QComboBox*>("comboBox_fftsize")->setCurrentIndex(5);
        d->findChild<QComboBox*>("comboBox_freqscale")->setCurrentIndex(1);
        d->findChild<QSpinBox*>("spinBox_minfreq")->setValue(5000);
        d->findChild<QSpinBox*>("spinBox_maxfreq")->setValue(1000);
        d->findChild<QSpinBox*>("spinBox_specmin")->setValue(-120);
        d->findChild<QSpinBox*>("spinBox_specmax")->setValue(0);
        d->findChild<QComboBox*>("weighting")->setCurrentIndex(3);
        // Index 4 of the response times is 5 s.
        d->findChild<QComboBox*>("response_time")->setCurrentIndex(4);
        d->findChild<QCheckBox*>("showFreqLabels")->setChecked(false);
        d->findChild<QComboBox*>("averaging")->setCurrentIndex(1);
        d->findChild<QSpinBox*>("averageCount")->setValue(64);
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        veltrane::QSettingsStore store(file);
        spectrum.saveState(store);
        EXPECT_EQ(store.allKeys().size(), keys.size()) << store.allKeys().join(",").toStdString();
        for (const QString& key : keys)
            EXPECT_TRUE(store.contains(key)) << key.toStdString();
    }
    {
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        veltrane::QSettingsStore store(file);
        vv::Spectrum_Widget spectrum(nullptr);
        spectrum.restoreState(store);
        // The dual-channel mode is not saved, so a restored dock starts with one channel.
        EXPECT_FALSE(spectrum.dual_channels());  // never saved
        EXPECT_EQ(spectrum.fft_size(), 1024);
        EXPECT_EQ(&spectrum.plot()->horizontal_transform().scale(), &veltrane::scales::Logarithmic);
        EXPECT_EQ(spectrum.minfreq(), 5000);
        EXPECT_EQ(spectrum.maxfreq(), 1000);
        EXPECT_EQ(spectrum.plot()->horizontal_transform().coord_min(), 1000);
        EXPECT_EQ(spectrum.spec_min(), -120);
        EXPECT_EQ(spectrum.spec_max(), 0);
        EXPECT_EQ(spectrum.weighting(), 3);
        EXPECT_EQ(spectrum.response_time(), 5.0);
        EXPECT_FALSE(spectrum.plot()->view_model()->showFrequencyTracker());
        EXPECT_TRUE(spectrum.plot()->view_model()->showPitchTracker());
        EXPECT_EQ(spectrum.analysis().averaging(), veltrane::signal::PowerAverage::Mode::Linear);
        EXPECT_EQ(spectrum.analysis().average_count(), 64);
        EXPECT_EQ(spectrum.level_scale(), vv::kAmplitudeScale);
    }
    // Settings from before the choice existed were taken on the power scale.
    {
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        // With no levelScale key, the settings are read on the power scale with no level offset.
        file.remove("levelScale");
        veltrane::QSettingsStore store(file);
        vv::Spectrum_Widget spectrum(nullptr);
        spectrum.restoreState(store);
        EXPECT_EQ(spectrum.level_scale(), vv::kPowerScale);
        EXPECT_EQ(spectrum.analysis().level_offset_db(), 0.0);
    }

    // A damaged file: indexes outside the lists, words, out-of-range numbers.
    {
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        // Each value below is out of range or not a number, and the restore falls back to the
        // default for every one of them.
        file.setValue("fftSize", 10);
        file.setValue("freqScale", -1);
        file.setValue("freqMin", "low");
        file.setValue("freqMax", 96000);
        file.setValue("Min", 1000);
        file.setValue("Max", "loud");
        file.setValue("weighting", 4);
        file.setValue("responseTime", 99);
        file.setValue("showFreqLabels", "maybe");
        file.setValue("levelScale", 7);
        file.setValue("averaging", 4);
        file.setValue("averageCount", 1);
    }
    QSettings file("Veltrane", "Veltrane");
    file.beginGroup("Dock 1");
    veltrane::QSettingsStore store(file);
    vv::Spectrum_Widget spectrum(nullptr);
    spectrum.restoreState(store);
    // fftSize 10 is past the list, so the size falls back to index 8, 8192 points.
    EXPECT_EQ(spectrum.fft_size(), 8192);
    EXPECT_EQ(spectrum.freq().size(), 4097u);
    EXPECT_EQ(&spectrum.plot()->horizontal_transform().scale(), &veltrane::scales::Mel);
    // freqMin "low" is not a number and freqMax 96000 is out of range, so both take the defaults
    // of 20 and 20000 Hz.
    EXPECT_EQ(spectrum.minfreq(), 20);
    EXPECT_EQ(spectrum.maxfreq(), 20000);
    // Min 1000 is out of range and Max is text, so both levels take the default range.
    EXPECT_EQ(spectrum.spec_min(), -100);
    EXPECT_EQ(spectrum.spec_max(), -20);
    EXPECT_EQ(spectrum.weighting(), 1);
    EXPECT_EQ(spectrum.analysis().averaging(), veltrane::signal::PowerAverage::Mode::Exponential);
    // averaging 4 is out of range and averageCount 1 is below the allowed counts, so both fall
    // back to their defaults.
    EXPECT_EQ(spectrum.analysis().average_count(), 16);
    EXPECT_EQ(spectrum.response_time(), 0.025);
    EXPECT_TRUE(spectrum.plot()->view_model()->showFrequencyTracker());
    auto* d = spectrum.settings_dialog();
    // The dialog's controls show the fallback values too: index 8 for the size and index 2 (Mel)
    // for the scale.
    EXPECT_EQ(d->findChild<QComboBox*>("comboBox_fftsize")->currentIndex(), 8);
    EXPECT_EQ(d->findChild<QComboBox*>("comboBox_freqscale")->currentIndex(), 2);
    EXPECT_EQ(spectrum.level_scale(), vv::kAmplitudeScale);
}

}  // namespace
