#include <gtest/gtest.h>

#include <QDialog>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "docks/controlbarviewmodel.h"
#include "docks/dock.h"
#include "plotting/curve.h"
#include "plotting/scopedata.h"
#include "testdockhost.h"
#include "testutil.h"
#include "viewqml.h"
#include "views/common/viewsettings.h"
#include "views/scope/scopewidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;
using veltrane::Array2D;

namespace {

// Sample n of a channel: the signal is a function of the absolute frame index.
using Signal = std::function<double(long long n)>;

// 1 kHz at 48 kHz: 48 samples per period. With amplitude a, any window of at
// least one period peaks at exactly a (n = 12 mod 48), so the trigger level is
// 2a/3 and sin(2 pi n / 48) first reaches 2/3 at n = 6 mod 48
// (asin(2/3) / 2 pi * 48 = 5.58): the sample just before the edge has
// n = 5 mod 48.
constexpr long long kPhaseBeforeEdge = 5;

double sine(long double amplitude, long double n) {
    return static_cast<double>(amplitude * std::sin(2 * std::numbers::pi_v<long double> * n / 48));
}
double cosine(long double amplitude, long double n) {
    return static_cast<double>(amplitude * std::cos(2 * std::numbers::pi_v<long double> * n / 48));
}

// The plot convention: +1 at the top (0), -1 at the bottom (1).
double sampleOf(double y) {
    return 1.0 - 2.0 * y;
}

class ScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope.set_buffer(&buffer);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &scope,
                         &vv::Scope_Widget::handle_new_data);
    }

    // Pushes `frames` more frames (whole 512-frame blocks) through the buffer,
    // as the capture does, then a display tick.
    void feed(long long frames, const std::vector<Signal>& channels) {
        push(frames, channels);
        scope.canvasUpdate();
    }
    // The blocks alone.
    void push(long long frames, const std::vector<Signal>& channels) {
        const long long blocks = (frames + veltrane::FRAMES_PER_BUFFER - 1) / veltrane::FRAMES_PER_BUFFER;
        for (long long b = 0; b < blocks; ++b) {
            Array2D block(channels.size(), veltrane::FRAMES_PER_BUFFER);
            for (std::size_t c = 0; c < channels.size(); ++c)
                for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k)
                    block(c, k) = channels[c](m_pushed + k);
            buffer.handle_new_data(block, 0.0, false);
            m_pushed += veltrane::FRAMES_PER_BUFFER;
        }
    }

    void setTimerange(double ms) { ASSERT_TRUE(scope.settings().set("timeRange", ms)); }

    vp::Scope_Data& model() { return *scope.scope_data(); }
    QStringList itemNames() {
        QStringList names;
        for (QObject* item : model().plotItems())
            names << qobject_cast<vp::Curve*>(item)->name();
        return names;
    }

    veltrane::audio::AudioBuffer buffer;
    vv::Scope_Widget scope{nullptr};
    long long m_pushed = 0;
};

const Signal kSine = [](long long n) { return sine(0.5L, n); };

struct SpanCase {
    double ms;
    std::size_t w;
};

TEST_F(ScopeTest, SineIsShownCentredOnItsRisingEdge) {
    // 50 ms is the default; 12.3 ms truncates (590.4 frames).
    for (const SpanCase c : {SpanCase{50.0, 2400}, SpanCase{12.3, 590}, SpanCase{1000.0, 48000}}) {
        SCOPED_TRACE(c.ms);
        if (c.ms != vv::Scope_Widget::DEFAULT_TIMERANGE)
            setTimerange(c.ms);
        ASSERT_DOUBLE_EQ(scope.timerange(), c.ms);
        feed(2 * c.w + 700, {kSine});

        const vp::Curve* ch1 = scope.curve(0);
        ASSERT_EQ(ch1->x_array().size(), c.w);
        ASSERT_EQ(ch1->y_array().size(), c.w);
        const std::size_t h = c.w / 2;
        for (std::size_t k = 0; k < c.w; ++k) {
            const long double ms = (static_cast<long double>(k) - h) / 48.0L;
            ASSERT_NEAR(ch1->x_array()[k], static_cast<double>((ms + c.ms / 2) / c.ms), 1e-12) << k;
            ASSERT_NEAR(sampleOf(ch1->y_array()[k]), sine(0.5L, (long double)k - h + kPhaseBeforeEdge), 1e-12)
                << k;
        }
        // The edge straddles the centre of the plot.
        EXPECT_DOUBLE_EQ(ch1->x_array()[h], 0.5);
        EXPECT_LT(sampleOf(ch1->y_array()[h]), 0.5 * 2 / 3);
        EXPECT_GE(sampleOf(ch1->y_array()[h + 1]), 0.5 * 2 / 3);

        const auto* t = model().horizontal_axis()->coordinate_transform();
        EXPECT_DOUBLE_EQ(t->toPlot(0.0), -c.ms / 2);
        EXPECT_DOUBLE_EQ(t->toPlot(1.0), c.ms / 2);
    }
}

TEST_F(ScopeTest, OddSpanTriggersInsideTheMiddleWindowOnly) {
    // 0.2 ms: w = 9, h = 4; the trigger window is frames 4..12 of the last 18.
    // Rising edges outside it (at 2->3 and 14->15) must be ignored, and the
    // window's peak (0.9 at 10) sets the level 0.6, crossed between 7 and 8.
    const double last18[18] = {0.0, 0.0, 0.0, 0.8, 0.0,  0.1, 0.2, 0.1, 0.7,
                               0.8, 0.9, 0.5, 0.0, -0.2, 0.0, 1.0, 0.0, 0.0};
    setTimerange(0.2);
    feed(1024, {[&](long long n) { return n >= 1024 - 18 ? last18[n - (1024 - 18)] : 0.0; }});

    const vp::Curve* ch1 = scope.curve(0);
    ASSERT_EQ(ch1->y_array().size(), 8u);
    // Frames 3..10: the crossing sits at 7 + 1, the frame before it at t = 0.
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_NEAR(sampleOf(ch1->y_array()[k]), last18[3 + k], 1e-15) << k;
        const double ms = (double(k) - 4.0) / 48.0;
        EXPECT_NEAR(ch1->x_array()[k], (ms + 0.1) / 0.2, 1e-12) << k;
    }
}

TEST_F(ScopeTest, InputWithoutARisingEdgeKeepsTheLastWaveform) {
    struct Case {
        const char* name;
        Signal signal;
    } const cases[] = {
        {"silence", [](long long) { return 0.0; }},
        {"constant", [](long long) { return 0.3; }},
        {"negative", [](long long n) { return -0.6 + sine(0.3L, n); }},
        // Peaks at exactly 0: a level of 0 would otherwise fire on every rise.
        {"peak at zero", [](long long n) { return -0.3 + sine(0.3L, n + 12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sine, then enough of the input to push the sine out of the last
        // 2w frames (the blocks in between may still trigger on its tail).
        feed(5120, {kSine});
        feed(5120, {c.signal});
        const std::vector<double> x = scope.curve(0)->x_array();
        const std::vector<double> y = scope.curve(0)->y_array();
        ASSERT_EQ(y.size(), 2400u);
        QSignalSpy changed(scope.curve(0), &vp::Curve::data_changed);
        feed(5120, {c.signal});
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(scope.curve(0)->x_array(), x);
        EXPECT_EQ(scope.curve(0)->y_array(), y);
    }
}

TEST_F(ScopeTest, SecondChannelFollowsTheInputLayout) {
    EXPECT_EQ(itemNames(), QStringList{"Ch1"});
    QSignalSpy items(&model(), &vp::Scope_Data::plot_items_changed);

    // Silent two-channel input never triggers, yet shows both curves at once.
    const Signal silence = [](long long) { return 0.0; };
    feed(512, {silence, silence});
    EXPECT_EQ(itemNames(), QStringList({"Ch1", "Ch2"}));
    EXPECT_EQ(items.count(), 1);
    feed(2048, {silence, silence});
    EXPECT_EQ(items.count(), 1);

    // The second channel is shown with the first channel's trigger shift.
    feed(5120, {kSine, [](long long n) { return cosine(0.25L, n); }});
    const vp::Curve* ch2 = scope.curve(1);
    ASSERT_EQ(ch2->y_array().size(), 2400u);
    EXPECT_EQ(ch2->x_array(), scope.curve(0)->x_array());
    for (std::size_t k = 0; k < 2400; ++k)
        ASSERT_NEAR(sampleOf(ch2->y_array()[k]), cosine(0.25L, (long double)k - 1200 + kPhaseBeforeEdge),
                    1e-12)
            << k;

    feed(512, {silence});
    EXPECT_EQ(itemNames(), QStringList{"Ch1"});
    EXPECT_EQ(items.count(), 2);
}

TEST_F(ScopeTest, ViewModelAxesAndReadouts) {
    EXPECT_EQ(scope.qml_file_name(), "Scope.qml");
    EXPECT_EQ(scope.view_model(), scope.scope_data());
    EXPECT_TRUE(model().show_legend());
    EXPECT_FALSE(model().show_color_axis());

    vp::Axis* v = model().vertical_axis();
    vp::Axis* h = model().horizontal_axis();
    EXPECT_EQ(v->name(), "Signal");
    EXPECT_EQ(h->name(), "Time (ms)");
    EXPECT_DOUBLE_EQ(v->coordinate_transform()->toPlot(0.0), -1.0);
    EXPECT_DOUBLE_EQ(v->coordinate_transform()->toPlot(1.0), 1.0);
    EXPECT_DOUBLE_EQ(h->coordinate_transform()->toPlot(0.0), -25.0);
    EXPECT_DOUBLE_EQ(h->coordinate_transform()->toPlot(1.0), 25.0);

    EXPECT_EQ(v->formatTracker(0.5), "0.500");
    EXPECT_EQ(v->formatTracker(-1.0), "-1.00");
    EXPECT_EQ(h->formatTracker(12.5), "12.5 ms");
    EXPECT_EQ(h->formatTracker(-0.25), "-0.250 ms");
}

// The traces are built on the display tick, from the latest crossing the
// blocks since the last tick found.
TEST_F(ScopeTest, ATickDrawsTheLatestCrossing) {
    // Spikes at every 48th frame; between them each sample tells its own
    // frame index, so the trace shows which frames it holds.
    const Signal marked = [](long long n) { return n % 48 == 0 ? 1.0 : 1e-7 * double(n); };
    const auto frameOf = [](double y) { return std::llround(sampleOf(y) * 1e7); };
    setTimerange(2.0);  // w = 96, h = 48
    QSignalSpy changed(scope.curve(0), &vp::Curve::data_changed);
    for (const long long blocks : {20, 3}) {
        SCOPED_TRACE(blocks);
        const int before = changed.count();
        push(blocks * 512, {marked});
        EXPECT_EQ(changed.count(), before);
        scope.canvasUpdate();
        EXPECT_EQ(changed.count(), before + 1);

        // The last block's trigger window is frames [N - 144, N - 48) of the
        // N pushed; its first spike crossing there is at the first multiple
        // of 48 after N - 144, and the frame before it sits at t = 0.
        const long long spike = (m_pushed - 144) / 48 * 48 + 48;
        const std::vector<double>& y = scope.curve(0)->y_array();
        ASSERT_EQ(y.size(), 96u);
        EXPECT_EQ(frameOf(y[48]), spike - 1);
        for (std::size_t k = 0; k < 96; ++k)
            ASSERT_NEAR(sampleOf(y[k]), marked(spike - 1 - 48 + (long long)k), 1e-12) << k;
    }
    // No block since: a tick draws nothing.
    const int before = changed.count();
    scope.canvasUpdate();
    EXPECT_EQ(changed.count(), before);
}

// However often the display ticks (or however long it does not), the
// picture is the one a tick after every block would show.
TEST_F(ScopeTest, ThePictureDoesNotDependOnTheTickRate) {
    vv::Scope_Widget everyBlock(nullptr);
    everyBlock.set_buffer(&buffer);
    QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &everyBlock,
                     &vv::Scope_Widget::handle_new_data);
    QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &everyBlock,
                     [&] { everyBlock.canvasUpdate(); });
    const Signal chirp = [](long long n) { return 0.6 * std::sin(1e-6 * double(n) * double(n)); };
    const Signal silence = [](long long) { return 0.0; };
    for (const double ms : {2.0, 50.0}) {
        SCOPED_TRACE(ms);
        setTimerange(ms);
        ASSERT_TRUE(everyBlock.settings().set("timeRange", ms));
        const auto same = [&] {
            EXPECT_EQ(scope.curve(0)->x_array(), everyBlock.curve(0)->x_array());
            EXPECT_EQ(scope.curve(0)->y_array(), everyBlock.curve(0)->y_array());
            EXPECT_EQ(scope.export_csv(), everyBlock.export_csv());
        };
        // A tick every third block.
        for (int b = 0; b < 12; ++b) {
            push(512, {chirp});
            if (b % 3 == 2) {
                scope.canvasUpdate();
                same();
            }
        }
        // No tick while the window is hidden: the silence that follows
        // outlasts the history the last crossing is in.
        push(40 * 512, {chirp});
        push(30 * 512, {silence});
        ASSERT_GT(30 * 512, buffer.ringbuffer.buffer_length());
        scope.canvasUpdate();
        same();
    }
}

// A crossing not yet drawn when the channel layout changes went with the
// history (even once the layout is back): a tick shows nothing of it.
TEST_F(ScopeTest, AnUndrawnCrossingGoesWithTheHistory) {
    feed(5120, {kSine});
    const std::vector<double> y = scope.curve(0)->y_array();
    push(2048, {[](long long n) { return sine(0.9L, n); }});
    const Signal silence = [](long long) { return 0.0; };
    push(512, {silence, silence});
    push(512, {silence});
    scope.canvasUpdate();
    EXPECT_EQ(scope.curve(0)->y_array(), y);
}

TEST_F(ScopeTest, StoredTimeRangeOutsideTheRangeReadsAsTheDefault) {
    struct Case {
        const char* name;
        QVariant stored;  // invalid: no key
        double expected;
    } const cases[] = {
        {"missing", QVariant(), 50.0},
        {"too long", 2000.0, 50.0},
        {"too short", 0.05, 50.0},
        {"two decimals", 12.34, 12.3},
        {"text", QString("12.5"), 12.5},
        {"malformed", QString("wide"), 50.0},
        {"not a number", QString("nan"), 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vv::Scope_Widget fresh(nullptr);
        fresh.settings().set("timeRange", 7.0);  // a restore replaces what was set
        veltrane::RememberedSettings settings;
        if (c.stored.isValid())
            settings.setValue("timeRange", c.stored);
        fresh.restoreState(settings);
        EXPECT_DOUBLE_EQ(fresh.timerange(), c.expected);
        EXPECT_DOUBLE_EQ(fresh.scope_data()->horizontal_axis()->coordinate_transform()->toPlot(1.0),
                         c.expected / 2);
    }
}

class ScopeSettingsFile : public veltrane::test::SettingsFixture {};

TEST_F(ScopeSettingsFile, TimeRangeSurvivesTheSettingsFile) {
    {
        vv::Scope_Widget scope(nullptr);
        scope.settings().set("timeRange", 123.4);
        QSettings file("Veltrane", "Veltrane");
        file.beginGroup("Dock 1");
        veltrane::QSettingsStore store(file);
        scope.saveState(store);
        EXPECT_EQ(store.allKeys(), QStringList{"timeRange"});
        file.endGroup();
        file.sync();
    }
    QSettings file("Veltrane", "Veltrane");
    file.beginGroup("Dock 1");
    veltrane::QSettingsStore store(file);
    vv::Scope_Widget scope(nullptr);
    scope.restoreState(store);
    EXPECT_DOUBLE_EQ(scope.timerange(), 123.4);
}

TEST(ScopeDialog, TheTimeRangeAppliesAtOnce) {
    QWidget window;
    QPointer<QDialog> dialog;
    {
        vv::Scope_Widget scope(&window);
        scope.settings_called(false);
        dialog = scope.settings_dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Scope settings");

        auto* spin = dialog->findChild<QDoubleSpinBox*>("doubleSpinBox_timerange");
        ASSERT_TRUE(spin);
        spin->setValue(7.5);
        EXPECT_DOUBLE_EQ(scope.timerange(), 7.5);
        // A restore shows in the dialog.
        veltrane::RememberedSettings stored;
        stored.setValue("timeRange", 20.0);
        scope.restoreState(stored);
        EXPECT_DOUBLE_EQ(spin->value(), 20.0);
    }
    // A dialog left behind with the main window would pile up per switch.
    EXPECT_TRUE(dialog.isNull());
}

TEST(ScopeOwnership, SwitchingViewsLeavesNoPlotModelBehind) {
    veltrane::test::register_view_types();
    veltrane::test::TestDockHost host;
    auto* dock = new veltrane::docks::Dock(&host, "Dock 1", &host.engine, 1);
    host.manager->docks.append(dock);
    QList<QPointer<QObject>> models;
    for (int i = 0; i < 1000; ++i) {
        // Scope and FFT Spectrum, picked as the selector does.
        dock->controlbar_viewmodel->setProperty("currentIndex", i % 2);
        if (auto* model = qobject_cast<vp::Scope_Data*>(dock->audiowidget->view_model()))
            models << model;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_EQ(models.size(), 1000);
    // Only the spectrum on show keeps its model.
    EXPECT_EQ(std::count_if(models.begin(), models.end(), [](const auto& m) { return !m.isNull(); }), 1);
    EXPECT_FALSE(models.back().isNull());
}

}  // namespace
