// The whole program in this process with signals looping back from the sound
// server: the FFT Spectrum must read a sine's frequency and level, and the
// level difference of two channels.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "audio/audiobuffer.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "plotting/filledcurve.h"
#include "testutil.h"
#include "views/spectrum/spectrumdata.h"
#include "views/spectrum/spectrumsettingsdialog.h"
#include "views/spectrum/spectrumwidget.h"
#include "views/spectrum/spectrumplotwidget.h"

using veltrane::app::Veltrane;
namespace vv = veltrane::views;

namespace {

class LiveSpectrum : public veltrane::test::SettingsFixture {
protected:
    // One FFT Spectrum dock with the weighting off, in a shown main window.
    void open() {
        {
            QSettings settings("Veltrane", "Veltrane");
            settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
            settings.setValue("Docks/Dock 1/type", 2);
            settings.setValue("Docks/Dock 1/weighting", 0);
        }
        // A main window closed earlier in this process closed the capture
        // with it; the program itself opens one window per run.
        // The pointer at the toolbar, away from the plot's crosshair.
        QCursor::setPos(2, 2);
        window = std::make_unique<Veltrane>();
        window->resize(1100, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->dockmanager->docks.size(), 1);
        spectrum = qobject_cast<vv::Spectrum_Widget*>(window->dockmanager->docks[0]->audiowidget.data());
        ASSERT_NE(spectrum, nullptr);
        ASSERT_EQ(spectrum->weighting(), 0);
    }

    // dB level of each bar, read back from the drawn heights.
    std::vector<double> levels() const {
        const auto& t = spectrum->plot()->vertical_transform();
        std::vector<double> db;
        for (double h : spectrum->plot()->signal_curve()->y_array())
            db.push_back(t.toPlot(1.0 - h));
        return db;
    }

    // Without the pointer's crosshair over the plot.
    void screenshot(const char* name) {
        QQuickView* view = window->quickView();
        QCursor::setPos(view->mapToGlobal(QPoint(2, 2)));
        QTest::mouseMove(view, QPoint(2, 2));
        auto* plot = window->dockmanager->docks[0]->audio_widget_qml->findChild<QQuickItem*>("plot");
        ASSERT_NE(plot, nullptr);
        auto* crosshair = plot->property("crosshair").value<QObject*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !crosshair->property("active").toBool(); }, 5000));
        view->grabWindow().save(veltrane::test::artifact_path(name));
    }

    std::unique_ptr<Veltrane> window;
    vv::Spectrum_Widget* spectrum = nullptr;
};

}  // namespace

TEST_F(LiveSpectrum, SineReadsItsFrequencyAndLevel) {
    veltrane::test::LoopbackTone tone({"sine", "3000", "vol", "0.5"}, 60);
    ASSERT_TRUE(tone.ok());
    open();

    // A sine of amplitude A on a bin centre: |sum A/2 w[n]|^2 / N^2 with the
    // Hann window w[n] = (1 - cos(2 pi n / (N - 1))) / 2 (the mirror image
    // at -3 kHz adds well under 0.001 dB).
    constexpr int N = 8192;
    long double window_sum = 0;
    for (int n = 0; n < N; ++n)
        window_sum += 0.5L * (1 - std::cos(2 * std::numbers::pi_v<long double> * n / (N - 1)));
    const double predicted = static_cast<double>(10 * std::log10(std::pow(0.25L * window_sum / N, 2)));
    ASSERT_NEAR(predicted, -18.06, 0.01);

    std::vector<double> db;
    const bool settled = QTest::qWaitFor(
        [&] {
            db = levels();
            return db.size() == 4097 && std::abs(db[512] - predicted) < 0.3 &&
                   spectrum->plot()->view_model()->fmaxValue() == "3000 Hz";
        },
        15000);
    ASSERT_EQ(db.size(), 4097u);
    EXPECT_TRUE(settled) << "bar at 3 kHz: " << db[512] << " dB, predicted " << predicted << ", label "
                         << spectrum->plot()->view_model()->fmaxValue().toStdString();
    EXPECT_EQ(std::max_element(db.begin(), db.end()) - db.begin(), 512);

    // The label on screen says so, inside the plot.
    QQuickItem* root = window->dockmanager->docks[0]->audio_widget_qml.data();
    ASSERT_NE(root, nullptr);
    auto* label = root->findChild<QQuickItem*>("fmaxLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->findChild<QQuickItem*>("text")->property("text").toString(), "3000 Hz");
    EXPECT_TRUE(label->isVisible());

    // The markers of the onset hold, then fall away from the tone's skirt.
    const auto& t = spectrum->plot()->vertical_transform();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return t.toPlot(1.0 - spectrum->plot()->peak_curve()->y_array()[100]) < -100.0; }, 15000));
    screenshot("live_spectrum.png");
    window->close();
}

TEST_F(LiveSpectrum, DualChannelReadsTheHalfAmplitudeChannelAtMinusSixDecibels) {
    // White noise on the left, the same noise at half amplitude on the right.
    veltrane::test::LoopbackTone noise({"whitenoise", "vol", "0.5", "remix", "1", "1v0.5"}, 60);
    ASSERT_TRUE(noise.ok());
    veltrane::audio::AudioBackend::instance().set_duo_input();
    open();
    spectrum->settings_dialog()->findChild<QComboBox*>("dual")->setCurrentIndex(1);
    ASSERT_TRUE(spectrum->dual_channels());

    // Every bar from 50 Hz to 20 kHz.
    const double expected = 20 * std::log10(0.5);
    double worst = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            const std::vector<double> db = levels();
            if (db.size() != 4097)
                return false;
            worst = 0;
            for (std::size_t k = 9; k <= 3413; ++k)
                worst = std::max(worst, std::abs(db[k] - expected));
            return worst < 0.1;
        },
        15000);
    EXPECT_TRUE(settled) << "largest deviation from -6.02 dB: " << worst;
    // Bars start at 0 dB; no peak markers in this mode.
    EXPECT_EQ(spectrum->plot()->view_model()->plotItems().size(), 1);
    // A range around 0 dB shows the bars hanging down from it.
    spectrum->settings_dialog()->findChild<QSpinBox*>("spinBox_specmax")->setValue(10);
    spectrum->settings_dialog()->findChild<QSpinBox*>("spinBox_specmin")->setValue(-20);
    screenshot("live_spectrum_dual.png");
    window->close();
    veltrane::audio::AudioBackend::instance().set_single_input();
}
