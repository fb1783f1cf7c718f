/*
 * Renders a Spectrum_Widget's QML scene in a QQuickView and checks what is drawn. The fixture
 * feeds synthetic three-harmonic tones into an AudioBuffer, whose new_data_available signal drives
 * the widget's analysis. Tests then grab a frame and inspect item geometry, label texts and pixel
 * colours. They cover the stacking of peaks and bars, where the frequency and pitch labels sit, a
 * held reference line with its legend, and marker placement by mouse clicks. The widget's state
 * changes through its settings dialog, its actions and its settings object, and each change is
 * followed by more fed blocks so the view redraws.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "curvepixels.h"
#include "plotting/plotcurve.h"
#include "plotting/plotfilledcurve.h"
#include "testutil.h"
#include "viewqml.h"
#include "views/common/viewsettings.h"
#include "views/spectrum/spectrumdata.h"
#include "views/spectrum/spectrumplotwidget.h"
#include "views/spectrum/spectrumwidget.h"

namespace vv = veltrane::views;
namespace vp = veltrane::plotting;

namespace {

// A fresh buffer, widget, engine and view are made for each test, so no analysis state carries
// over between tests.
class SpectrumView : public ::testing::Test {
protected:
    // Registers the QML types once for the suite, before any view loads Spectrum.qml.
    static void SetUpTestSuite() { veltrane::test::register_view_types(); }

    void SetUp() override {
        // The widget reads frames from this buffer. The connection below makes every block pushed
        // into the buffer start an analysis.
        spectrum.set_buffer(&buffer);
        QObject::connect(&buffer, &veltrane::audio::AudioBuffer::new_data_available, &spectrum,
                         &vv::Spectrum_Widget::handle_new_data);

        // The view uses the fixture's engine. Members are destroyed in reverse order, so the view
        // goes before the engine it was built on.
        view = std::make_unique<QQuickView>(&engine, nullptr);
        // show_view returns an error text, and an empty text means the scene loaded.
        ASSERT_EQ(veltrane::test::show_view(*view, spectrum.view_model(), spectrum.qml_file_name()), "");
    }

    // Harmonics of `f0` (amplitudes 0.4, 0.2, 0.1), a clear pitch and peak.
    void feed(int blocks, double f0) {
        // Each block holds one channel of FRAMES_PER_BUFFER frames and is pushed as the capture
        // would push it.
        for (int b = 0; b < blocks; ++b) {
            veltrane::Array2D block(1, veltrane::FRAMES_PER_BUFFER);
            for (int k = 0; k < veltrane::FRAMES_PER_BUFFER; ++k) {
                // m_pushed counts frames across calls, so the phase continues from one feed to the
                // next at 48 kHz.
                const double t = double(m_pushed + k) / 48000.0;
                double v = 0.0;
                // 0.4 / (1 << (h - 1)) gives 0.4, 0.2 and 0.1 for harmonics 1, 2 and 3.
                for (int h = 1; h <= 3; ++h)
                    v += 0.4 / (1 << (h - 1)) * std::sin(2 * std::numbers::pi * f0 * h * t);
                block(0, k) = v;
            }
            buffer.handle_new_data(block, 0.0, false);
            m_pushed += veltrane::FRAMES_PER_BUFFER;
        }
    }

    QImage frame() {
        // The spy must exist before the wait. If no frame is swapped within 2 s, the window is
        // grabbed anyway.
        QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
        swapped.wait(2000);
        return view->grabWindow();
    }
    QQuickItem* item(const char* name) { return view->rootObject()->findChild<QQuickItem*>(name); }
    QRectF sceneRect(QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }
    QRectF plotRect() { return sceneRect(item("plotArea")); }

    QList<vp::PlotFilledCurve*> bars() {
        QList<vp::PlotFilledCurve*> out;
        // Depth-first walk in child order. With Qt Quick's default stacking, later siblings paint
        // over earlier ones, so the list order is the drawing order.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
            if (auto* c = qobject_cast<vp::PlotFilledCurve*>(i))
                out << c;
            for (QQuickItem* child : i->childItems())
                walk(child);
        };
        walk(view->rootObject());
        return out;
    }

    veltrane::audio::AudioBuffer buffer;
    vv::Spectrum_Widget spectrum{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

private:
    // Frames pushed so far; it sets the time of the next sample.
    long long m_pushed = 0;
};

}  // namespace

TEST_F(SpectrumView, BarsPeaksAndLabelsOverTheSpectrum) {
    // 40 blocks of 512 frames cover the default 8192-point frame more than twice.
    feed(40, 1500.0);
    QTest::mouseMove(view.get(), QPoint(700, 300));
    const QImage image = frame();
    image.save(veltrane::test::artifact_path("spectrum.png"));

    // Peaks first, behind the signal bars.
    const QList<vp::PlotFilledCurve*> drawn = bars();
    // Only two filled curves exist: the peak curve first, then the signal bars over it.
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_EQ(drawn[0]->curve(), spectrum.plot()->peak_curve());
    EXPECT_EQ(drawn[1]->curve(), spectrum.plot()->signal_curve());

    const QRectF area = plotRect();
    QQuickItem* fmax = item("fmaxLabel");
    QQuickItem* pitch = item("pitchLabel");
    ASSERT_TRUE(fmax && pitch);
    EXPECT_EQ(fmax->findChild<QQuickItem*>("text")->property("text").toString(), "1500 Hz");
    EXPECT_EQ(pitch->findChild<QQuickItem*>("text")->property("text").toString(),
              "1.5 kHz (F\u266F6 +23 ct)");
    // The same frequency: the labels sit on two rows, both inside the plot,
    // each centred on the bar.
    const QRectF f = sceneRect(fmax), p = sceneRect(pitch);
    EXPECT_FALSE(f.intersects(p)) << f << " " << p;
    // fmaxLogicalValue is a fraction of the plot width, so it converts to a scene x by scaling
    // with the plot area.
    const double barX = area.left() + spectrum.plot()->view_model()->fmaxLogicalValue() * area.width();
    for (const QRectF& r : {f, p}) {
        EXPECT_TRUE(area.contains(r)) << r << " in " << area;
        // Half a pixel or more of rounding lies between the label's centre and the bar, so 1.5 px
        // is allowed.
        EXPECT_NEAR(r.center().x(), barX, 1.5);
    }

    // The bar at 1.5 kHz is drawn in the signal's green from the bottom up.
    const int x = int(barX);
    // The pixel 4 px above the plot's bottom lies inside the bar, clear of the edge.
    const QRgb bar = image.pixel(x, int(area.bottom()) - 4);
    // The signal colour has no red and a clear green. The crosshair and background would fail one
    // of these tests.
    EXPECT_EQ(qRed(bar), 0) << std::hex << bar;
    EXPECT_GT(qGreen(bar), 70) << std::hex << bar;
}

TEST_F(SpectrumView, LabelsStayInsideThePlotAndKeepTheirWidth) {
    QQuickItem* fmax = item("fmaxLabel");
    QQuickItem* pitch = item("pitchLabel");
    auto* freqMax = spectrum.settings_dialog()->findChild<QSpinBox*>("spinBox_maxfreq");
    auto* freqMin = spectrum.settings_dialog()->findChild<QSpinBox*>("spinBox_minfreq");

    // The peak at the right edge of a 100 ... 1500 Hz range, then at the
    // left of 1500 ... 5000 Hz: the labels are pushed inside, their marks
    // still point at the bar.
    freqMin->setValue(100);
    // The tone sits exactly at the new upper limit. Its centred labels would overhang, so they are
    // pushed left to the plot's edge.
    freqMax->setValue(1500);
    feed(40, 1500.0);
    frame();
    QRectF area = plotRect();
    for (QQuickItem* label : {fmax, pitch}) {
        const QRectF r = sceneRect(label);
        EXPECT_TRUE(area.contains(r)) << r << " in " << area;
        EXPECT_NEAR(r.right(), area.right(), 1.0);
    }
    // Now the tone is the lower limit, and the labels are pushed right to the left edge.
    freqMin->setValue(1500);
    freqMax->setValue(5000);
    feed(40, 1500.0);
    frame();
    for (QQuickItem* label : {fmax, pitch}) {
        const QRectF r = sceneRect(label);
        EXPECT_TRUE(area.contains(r)) << r << " in " << area;
        EXPECT_NEAR(r.left(), area.left(), 1.0);
    }

    // A narrower text keeps the box as wide as before.
    const QString before = spectrum.plot()->view_model()->fpitchDisplayText();
    // Width taken with the longer 1.5 kHz text, before the tone changes.
    const double wide = pitch->width();
    // 60 blocks let the smoothed spectrum settle on the new fundamental.
    feed(60, 375.0);
    frame();
    ASSERT_NE(spectrum.plot()->view_model()->fpitchDisplayText(), before);
    EXPECT_EQ(spectrum.plot()->view_model()->fpitchDisplayText(), "375 Hz (F\u266F4 +23 ct)");
    EXPECT_EQ(pitch->width(), wide);
}

TEST_F(SpectrumView, LabelsFollowTheirSwitches) {
    feed(40, 1500.0);
    frame();
    QQuickItem* fmax = item("fmaxLabel");
    QQuickItem* pitch = item("pitchLabel");
    // The pitch label's row while both labels are shown. Hiding the frequency label frees the row
    // above it.
    const double pitchRow = pitch->y();
    auto* dialog = spectrum.settings_dialog();
    dialog->findChild<QCheckBox*>("showFreqLabels")->setChecked(false);
    EXPECT_FALSE(fmax->isVisible());
    EXPECT_TRUE(pitch->isVisible());
    EXPECT_LT(pitch->y(), pitchRow);  // up into the free row
    dialog->findChild<QCheckBox*>("showPitchLabels")->setChecked(false);
    EXPECT_FALSE(pitch->isVisible());
    dialog->findChild<QCheckBox*>("showFreqLabels")->setChecked(true);
    EXPECT_TRUE(fmax->isVisible());
}

TEST_F(SpectrumView, AReferenceLineRunsBehindTheBarsWithItsLegend) {
    // Held from a 1.5 kHz tone, then a 3 kHz tone plays: the line shows
    // where the bars fell short (1.5 kHz) and hides behind the bars that
    // reach above it (3 kHz, the 0.2 harmonic now at 0.4).
    spectrum.settings_dialog()->findChild<QSpinBox*>("spinBox_specmax")->setValue(0);
    feed(40, 1500.0);
    // Action 0 holds the current bars as the reference; action 1 clears it.
    spectrum.actions()[0]->trigger();
    // The 3 kHz fundamental at 0.4 lands where the held 1.5 kHz tone had its 0.2 second harmonic,
    // so the new bars rise above the line there.
    feed(60, 3000.0);
    QTest::mouseMove(view.get(), QPoint(5, 5));  // no crosshair over the plot
    const QImage image = frame();
    image.save(veltrane::test::artifact_path("spectrum-reference.png"));

    QList<vp::PlotCurve*> lines;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        if (auto* c = qobject_cast<vp::PlotCurve*>(i))
            lines << c;
        for (QQuickItem* child : i->childItems())
            walk(child);
    };
    walk(view->rootObject());
    // The reference is the only PlotCurve in the scene; the bars and peaks are filled curves.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]->curve(), spectrum.plot()->reference_curve());
    const QColor color = lines[0]->color();

    QStringList legend;
    // Collects the text of each visible legend entry's child items that have a text property.
    std::function<void(QQuickItem*)> entries = [&](QQuickItem* i) {
        if (i->objectName() == "legendEntry" && i->isVisible())
            for (QQuickItem* c : i->childItems())
                if (c->property("text").isValid())
                    legend << c->property("text").toString();
        for (QQuickItem* child : i->childItems())
            entries(child);
    };
    entries(view->rootObject());
    EXPECT_EQ(legend, QStringList{"Reference"});

    const QRect area = plotRect().toRect();
    const auto& h = spectrum.plot()->horizontal_transform();
    const auto& v = spectrum.plot()->vertical_transform();
    const std::vector<double>& reference = spectrum.plot()->reference();
    // The horizontal transform gives a fraction of the plot width for a frequency, which scales to
    // a pixel column.
    const auto column = [&](double hz) { return int(area.left() + h.toScreen(hz) * area.width()); };
    // toScreen gives a fraction from the bottom, so 1 minus it counts rows down from the plot's
    // top.
    const auto row = [&](std::size_t bin) {
        return int(std::lround(area.top() + (1.0 - v.toScreen(reference[bin])) * area.height()));
    };
    // 1.5 kHz is bin 256, 3 kHz bin 512 of 8192 points.
    const auto [top, bottom] = veltrane::test::curve_rows(image, area, column(1500.0), color);
    EXPECT_NEAR(top, row(256), 2);
    int covered = 0;
    // A 5-pixel-wide strip around 3 kHz. At least one green pixel on the reference's row shows
    // that the bar covers the line there.
    for (int px = column(3000.0) - 2; px <= column(3000.0) + 2; ++px) {
        const QRgb p = image.pixel(px, row(512));
        if (qRed(p) == 0 && qGreen(p) > 70)
            ++covered;
    }
    EXPECT_GE(covered, 1);

    // After clearing, no legend entry is left and the legend itself hides.
    spectrum.actions()[1]->trigger();
    legend.clear();
    frame();
    entries(view->rootObject());
    EXPECT_TRUE(legend.isEmpty());
    EXPECT_FALSE(item("legend")->isVisible());
}

namespace {

// A click on the plot places a marker on the tone under it, drawn as a
// line, with the read-out box of markers and harmonics in the corner; the
// line style draws the spectrum as a polyline in the bars' colour.
TEST_F(SpectrumView, AClickPlacesAMarkerAndTheReadoutShows) {
    // Harmonics on, so the read-out box has THD and harmonic lines.
    spectrum.settings().set("harmonics", true);
    feed(40, 1500.0);
    const QRectF area = plotRect();
    const auto& h = spectrum.plot()->horizontal_transform();
    // The click lands 10 Hz above the tone and must snap onto the 1500 Hz peak.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(area.left() + h.toScreen(1510.0) * area.width()), int(area.center().y())));
    ASSERT_EQ(spectrum.readouts().markers().size(), 1u);
    EXPECT_NEAR(spectrum.readouts().markers()[0], 1500.0, 0.3);
    // More frames and a canvas update give the read-out a spectrum to read the marker's level
    // from.
    feed(8, 1500.0);
    spectrum.canvasUpdate();
    QQuickItem* box = item("toolReadout");
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 5000));
    const QString text = item("toolText")->property("text").toString();
    EXPECT_TRUE(text.startsWith("M1   1500.0 Hz")) << text.toStdString();
    EXPECT_TRUE(text.contains("THD ")) << text.toStdString();
    EXPECT_TRUE(text.contains("H3")) << text.toStdString();
    // Style 1 draws the spectrum as a line in place of the bars.
    spectrum.settings().set("style", 1);
    feed(8, 1500.0);
    QTest::mouseMove(view.get(), QPoint(5, 5));
    frame().save(veltrane::test::artifact_path("spectrum-marker-readout.png"));

    // A right click beside it takes it away.
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier,
                      QPoint(int(area.left() + h.toScreen(1520.0) * area.width()), int(area.center().y())));
    EXPECT_TRUE(spectrum.readouts().markers().empty());
}

}  // namespace
