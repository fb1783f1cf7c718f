// The whole program in this process on the loopback sound server: the
// Generator dock plays a 2 kHz sine, the program captures it again, and its
// own level meters read the sine's level.
#include <gtest/gtest.h>

#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "app/veltranemainwindow.h"
#include "audio/audiobuffer.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "testutil.h"
#include "views/generator/generatorviewmodel.h"
#include "views/generator/generatorwidget.h"

using veltrane::app::Veltrane;
using veltrane::generators::Generator_Widget;

namespace {

// The output chain's gain: the loopback sink's volume, set for the test and
// put back after it.
class SinkVolume {
public:
    explicit SinkVolume(const QString& volume) : m_ok(pactl({"set-sink-volume", sink(), volume})) {}
    ~SinkVolume() { pactl({"set-sink-volume", sink(), "0dB"}); }
    bool ok() const { return m_ok; }

private:
    static QString sink() { return qEnvironmentVariable("VELTRANE_LOOPBACK_SINK"); }
    static bool pactl(const QStringList& args) { return QProcess::execute("pactl", args) == 0; }
    bool m_ok;
};

QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name))
            return found;
    return nullptr;
}

double readout(QQuickView* view, const QString& name) {
    auto* item = find_item(view->rootObject(), name);
    bool ok = false;
    const double v = item ? item->property("text").toString().replace(QChar(0x2212), '-').toDouble(&ok) : 0.0;
    return ok ? v : -999.0;
}

void click(QQuickView* view, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
}

}  // namespace

class GeneratorLive : public veltrane::test::SettingsFixture {};

TEST_F(GeneratorLive, TheMetersReadTheSineAndTheStopFadesOutWithoutAClick) {
    constexpr double kGainDb = -10.0;
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
        settings.setValue("Docks/Dock 1/type", 5);
        settings.setValue("Docks/Dock 1/sine frequency", 2000.0);
    }
    SinkVolume volume(QString("%1dB").arg(kGainDb));
    ASSERT_TRUE(volume.ok());

    auto window = std::make_unique<Veltrane>();
    window->resize(900, 560);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->dockmanager->docks.size(), 1);
    auto* generator = qobject_cast<Generator_Widget*>(window->dockmanager->docks[0]->audiowidget.data());
    ASSERT_NE(generator, nullptr);
    auto* vm = generator->generator_view_model();
    EXPECT_EQ(vm->sineGenerator()->frequency(), 2000.0);

    // Everything the program captures from here on.
    std::vector<double> captured;
    QObject::connect(window->audiobuffer, &veltrane::audio::AudioBuffer::new_data_available,
                     [&](const veltrane::Array2D& block) {
                         const auto row = block.row(0);
                         captured.insert(captured.end(), row.begin(), row.end());
                     });

    QQuickView* view = window->quickView();
    auto* dockView = window->dockmanager->docks[0]->audio_widget_qml.data();
    auto* play = dockView->findChild<QQuickItem*>("play_button");
    ASSERT_NE(play, nullptr);
    auto* settingsView = dockView->findChild<QQuickItem*>("sine_frequency");
    ASSERT_NE(settingsView, nullptr);
    click(view, play);
    EXPECT_EQ(vm->isPlaying(), 1);

    // A full-scale sine's RMS is -3.01 dB FS; the chain takes 10 dB off.
    const double expected = 20 * std::log10(std::pow(10.0, kGainDb / 20) / std::sqrt(2.0));
    const bool settled =
        QTest::qWaitFor([&] { return std::abs(readout(view, "rms_readout_1") - expected) <= 0.3; }, 15000);
    EXPECT_TRUE(settled) << "RMS " << readout(view, "rms_readout_1") << ", expected " << expected;
    QTest::mouseMove(view, QPoint(2, 2));
    QTest::qWait(200);
    view->grabWindow().save(veltrane::test::artifact_path("live_generator.png"));

    // Stop, and keep capturing until well after the fade.
    const std::size_t before = captured.size();
    click(view, play);
    EXPECT_EQ(vm->isPlaying(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return generator->stream() == nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured.size() > before + 48000; }, 10000));

    // The sine's own steps are at most A * 2 pi f / fs, the fade's gain adds
    // A / 144 per frame: a cut would step by up to A at once.
    const double amplitude = std::pow(10.0, kGainDb / 20);
    const double slope = amplitude * (2 * M_PI * 2000 / 48000 + 1.0 / 144);
    std::size_t lastLoud = 0, firstQuiet = 0;
    double largestStep = 0;
    for (std::size_t i = before + 1; i < captured.size(); ++i) {
        largestStep = std::max(largestStep, std::abs(captured[i] - captured[i - 1]));
        if (std::abs(captured[i]) > 0.9 * amplitude)
            lastLoud = i;
    }
    ASSERT_GT(lastLoud, before) << "no sine captured before the stop";
    for (std::size_t i = lastLoud; i < captured.size(); ++i)
        if (std::all_of(captured.begin() + i, captured.begin() + std::min(i + 48, captured.size()),
                        [&](double v) { return std::abs(v) < 0.05 * amplitude; })) {
            firstQuiet = i;
            break;
        }
    EXPECT_LE(largestStep, slope * 1.05);
    // From 90 % to 5 % of the gain the linear fade takes 0.85 * 144 frames.
    EXPECT_GE(firstQuiet - lastLoud, 110u) << "the signal ended faster than the fade";
    EXPECT_LE(firstQuiet - lastLoud, 160u);
    const double tail = *std::max_element(captured.end() - 4800, captured.end(),
                                          [](double a, double b) { return std::abs(a) < std::abs(b); });
    EXPECT_LT(std::abs(tail), 1e-4) << "still sounding after the stop";

    window->close();
}
