// The whole program in this process with a 2 kHz sine looping back from the
// sound server: the 2D Spectrogram must draw it as a bright line at the row
// of 2 kHz, and once the tone stops the line must scroll left by one screen
// width per time range.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <limits>
#include <optional>

#include "app/veltranemainwindow.h"
#include "audio/audiobuffer.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "plotting/spectrogramimagedata.h"
#include "plotting/spectrogramitem.h"
#include "testutil.h"

using veltrane::app::Veltrane;
using veltrane::test::artifact_path;

namespace {

QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name))
            return found;
    return nullptr;
}

double mel(double f) {
    return 2595 * std::log10(1 + f / 700);
}

bool bright(QRgb p) {
    return 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p) > 120;
}

class LiveSpectrogram : public veltrane::test::SettingsFixture {};

}  // namespace

TEST_F(LiveSpectrogram, ToneDrawsItsLineThatThenScrollsAtTheTimeRange) {
    std::optional<veltrane::test::LoopbackTone> tone;
    tone.emplace(QStringList{"sine", "2000", "vol", "0.5"}, 60);
    ASSERT_TRUE(tone->ok());
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
        settings.setValue("Docks/Dock 1/type", 3);
    }
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->dockmanager->docks.size(), 1);
    auto* dockView = window->dockmanager->docks[0]->audio_widget_qml.data();
    ASSERT_NE(dockView, nullptr);
    auto* image = dockView->findChild<veltrane::plotting::SpectrogramItem*>("spectrogram");
    ASSERT_NE(image, nullptr);
    auto* data = image->curve();
    ASSERT_NE(data, nullptr);
    QQuickView* view = window->quickView();
    const qreal scale = view->devicePixelRatio();
    const QRectF area = image->mapRectToScene(QRectF(0, 0, image->width(), image->height()));
    ASSERT_GT(area.width(), 300);

    // The row of 2 kHz on the Mel scale over 20 Hz ... 24 kHz, from the top.
    const double fraction = (mel(2000) - mel(20)) / (mel(24000) - mel(20));
    const int row = static_cast<int>((area.top() + (1 - fraction) * area.height()) * scale);
    auto line_end = [&](const QImage& shot) {
        // The rightmost bright pixel within a pixel or two of the row.
        for (int x = static_cast<int>(area.right() * scale) - 2; x >= static_cast<int>(area.left() * scale);
             --x)
            for (int dy = -2; dy <= 2; ++dy)
                if (bright(shot.pixel(x, row + dy)))
                    return (x + 1) / scale - area.left();
        return -1.0;
    };
    // At a fifth of the width from the right: bright on the row, dark above
    // and below it.
    auto line_only = [&](const QImage& shot) {
        const int x = static_cast<int>((area.right() - area.width() / 5) * scale);
        const int off = static_cast<int>(area.height() * scale / 6);
        bool on = false;
        for (int dy = -2; dy <= 2; ++dy)
            on = on || bright(shot.pixel(x, row + dy));
        return on && !bright(shot.pixel(x, row - off)) && !bright(shot.pixel(x, row + off));
    };

    // The line reaches (nearly) the right edge while the tone plays.
    QImage shot;
    const bool drawn = QTest::qWaitFor(
        [&] {
            shot = view->grabWindow();
            return line_end(shot) > area.width() - 10 && line_only(shot);
        },
        20000);
    shot.save(artifact_path("live_spectrogram_tone.png"));
    ASSERT_TRUE(drawn) << "line end " << line_end(shot) << " of " << area.width();

    // The pointer on the line reads its frequency and a high level. The line
    // is a pixel or two high and scrolls: the loudest read-out of the rows
    // around it is the line's.
    const int column = static_cast<int>((area.right() - area.width() / 5) * scale);
    auto text = [&](const char* name) {
        auto* item = find_item(view->rootObject(), name);
        return item ? item->property("text").toString() : QString();
    };
    QString frequency, level;
    double dB = -std::numeric_limits<double>::infinity();
    bool ok = false;
    for (int dy = -2; dy <= 2; ++dy) {
        QTest::mouseMove(view, QPointF(column / scale, (row + dy) / scale).toPoint());
        if (!QTest::qWaitFor([&] { return text("readoutVertical").contains("kHz"); }, 5000))
            continue;
        bool read = false;
        const double at =
            QString(text("readoutExtra")).replace(QChar(0x2212), '-').section(' ', 0, 0).toDouble(&read);
        if (read && at > dB) {
            dB = at;
            ok = true;
            frequency = text("readoutVertical");
            level = text("readoutExtra");
        }
    }
    EXPECT_NEAR(frequency.left(frequency.indexOf(' ')).toDouble(), 2.0, 0.05) << frequency.toStdString();
    EXPECT_TRUE(ok && dB > -40 && dB < 0) << level.toStdString();
    QTest::mouseMove(view, QPoint(2, 2));

    // The tone stops: the line's end scrolls left at one width per time range.
    tone.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line_end(view->grabWindow()) < area.width() * 0.8; }, 20000));
    const double x1 = line_end(view->grabWindow());
    const double t1 = image->paintTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return data->stream_time() > t1 + 3.0; }, 10000));
    const QImage later = view->grabWindow();
    const double x2 = line_end(later);
    const double t2 = image->paintTime();
    later.save(artifact_path("live_spectrogram_scrolled.png"));
    ASSERT_GT(x2, 0);
    const double speed = (x1 - x2) / (t2 - t1);
    EXPECT_NEAR(speed, area.width() / 10.0, area.width() / 10.0 * 0.05)
        << "moved " << x1 - x2 << " px in " << t2 - t1 << " s";

    window->close();
}
