// Keyboard shortcuts and the snapshot, in the whole main window capturing
// from the loopback sound server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>

#include "app/veltranemainwindow.h"
#include "audio/audiobuffer.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "testutil.h"

using veltrane::app::Veltrane;

namespace {

class ShortcutsOnLoopback : public veltrane::test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(m_tone.ok());
    }

private:
    veltrane::test::LoopbackTone m_tone{{"sine", "1000", "vol", "0.5"}, 60};
};

std::string file_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The data row (header excluded) whose cell `column` is highest.
std::size_t highest_row(const std::vector<std::vector<std::string>>& rows, std::size_t column) {
    std::size_t best = 1;
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (std::stod(rows[r].at(column)) > std::stod(rows[best].at(column)))
            best = r;
    return best;
}

QStringList csv_lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST_F(ShortcutsOnLoopback, KeysDriveTheWindowAndSnapshotWritesEveryView) {
    // A Scope and an FFT Spectrum, named as the program's own files are.
    {
        QSettings conf("Veltrane", "Veltrane");
        conf.setValue("Docks/dockNames", QStringList{"levels", "window"});
        conf.setValue("Docks/levels/type", 1);
        conf.setValue("Docks/window/type", 2);
    }
    QTemporaryDir snapshots;
    veltrane::test::LogCapture log;
    auto window = std::make_unique<Veltrane>();
    window->set_snapshot_folder_override(snapshots.path() + "/shots");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickView* view = window->quickView();
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->audiobuffer->ringbuffer.offset() > 48000; }, 8000));
    QTest::qWait(300);  // a few repaints of the traces

    auto& docks = window->dockmanager->docks;
    ASSERT_EQ(docks.size(), 2);

    // The view has the keyboard; the shortcuts are the window's.
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("Snapshot written to "); }, 5000));
    const QStringList folders =
        QDir(snapshots.path() + "/shots").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(
        folders[0].contains(QRegularExpression("^Veltrane \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d$")))
        << folders[0].toStdString();
    const QDir folder(snapshots.path() + "/shots/" + folders[0]);

    const QStringList levels = csv_lines(folder.filePath("levels.csv"));
    ASSERT_GE(levels.size(), 2);
    EXPECT_EQ(levels[0], "channel,rms_db,peak_db");
    // A sine of amplitude 0.5: RMS -9 dB FS, peak -6 dB FS.
    const QStringList ch1 = levels[1].split(',');
    ASSERT_EQ(ch1.size(), 3);
    EXPECT_NEAR(ch1[1].toDouble(), -9.03, 0.5);
    EXPECT_NEAR(ch1[2].toDouble(), -6.02, 0.5);

    const QStringList scope = csv_lines(folder.filePath("levels (2).csv"));
    ASSERT_GT(scope.size(), 100);
    EXPECT_TRUE(scope[0] == "time_ms,ch1" || scope[0] == "time_ms,ch1,ch2") << scope[0].toStdString();
    double peak = 0.0;
    for (int i = 1; i < scope.size(); ++i)
        peak = std::max(peak, scope[i].split(',')[1].toDouble());
    EXPECT_NEAR(peak, 0.5, 0.05);

    for (veltrane::docks::Dock* dock : docks) {
        const QImage png(folder.filePath(dock->objectName() + " (2).png"));
        const QQuickItem* item = dock->audio_widget_container;
        EXPECT_EQ(png.size(), QSize(qRound(item->width()), qRound(item->height())))
            << dock->objectName().toStdString();
    }
    EXPECT_EQ(QImage(folder.filePath("window.png")).size(), view->size() * view->devicePixelRatio());

    // The manifest says which file is whose and what it holds.
    QJsonParseError error;
    const QJsonObject manifest =
        QJsonDocument::fromJson(QByteArray::fromStdString(file_text(folder.filePath("snapshot.json"))),
                                &error)
            .object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(manifest.value("sample_rate_hz").toDouble(), 48000);
    EXPECT_FALSE(manifest.value("input_device").toString().isEmpty());
    const QJsonArray views = manifest.value("views").toArray();
    ASSERT_EQ(views.size(), 4);
    EXPECT_EQ(views[0].toObject().value("csv").toString(), "levels.csv");
    EXPECT_EQ(views[1].toObject().value("dock").toString(), "levels");
    EXPECT_EQ(views[1].toObject().value("csv").toString(), "levels (2).csv");
    EXPECT_EQ(views[1].toObject().value("view").toString(), "Scope");
    EXPECT_EQ(views[2].toObject().value("png").toString(), "window (2).png");
    EXPECT_EQ(views[2].toObject().value("weighting").toString(), "A");

    // Paused, nothing else renders: one grab of the window serves every
    // picture, and the files are written after the call returns.
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_FALSE(window->recording());
    QTest::qWait(200);
    std::atomic<int> renders{0};
    const auto counting = QObject::connect(
        view, &QQuickWindow::afterRendering, view, [&] { ++renders; }, Qt::DirectConnection);
    QSignalSpy finished(window.get(), &Veltrane::snapshot_finished);
    window->snapshot_all();
    EXPECT_EQ(renders.load(), 1);
    QObject::disconnect(counting);
    EXPECT_EQ(finished.count(), 0);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.at(0).at(1).toString().isEmpty());
    EXPECT_TRUE(QFileInfo(finished.at(0).at(0).toString() + "/snapshot.json").isFile());
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(window->recording());

    // Ctrl+N adds a dock, Ctrl+W closes the one under the pointer.
    QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(docks.size(), 3);
    veltrane::docks::Dock* first = docks.first();
    QQuickItem* tile = first->dock_qml;
    QCursor::setPos(
        view->mapToGlobal(tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint()));
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(docks.size(), 2);
    EXPECT_FALSE(docks.contains(first));
}

// A first start's docks (FFT Spectrum, 2D Spectrogram, Octave Spectrum)
// with a 1 kHz sine playing: the shortcut writes the snapshot under the
// folder kept in the settings, and each spectrum peaks where the tone is.
TEST_F(ShortcutsOnLoopback, SnapshotOfTheDefaultDocksFindsTheTone) {
    QTemporaryDir snapshots;
    QSettings("Veltrane", "Veltrane").setValue("Snapshots/folder", snapshots.path());
    veltrane::test::LogCapture log;
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto& docks = window->dockmanager->docks;
    ASSERT_EQ(docks.size(), 3);
    // Two seconds of the tone in every view, the largest FFT included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->audiobuffer->ringbuffer.offset() > 2 * 48000; }, 10000));

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("Snapshot written to "); }, 5000));
    const QStringList folders = QDir(snapshots.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QDir folder(QDir(snapshots.path()).filePath(folders[0]));

    const QStringList names{"Dock 0", "Dock 1", "Dock 2"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(docks[i]->objectName(), names[i]);

    // Dock 0, the FFT Spectrum, and Dock 1, the 2D Spectrogram: the highest
    // level is in the bin nearest 1 kHz.
    const struct {
        const char* file;
        std::vector<std::string> header;
    } spectra[] = {{"Dock 0.csv", {"frequency_hz", "level_db", "peak_db"}},
                   {"Dock 1.csv", {"frequency_hz", "level_db"}}};
    for (const auto& s : spectra) {
        SCOPED_TRACE(s.file);
        const auto rows = veltrane::test::csv_rows(file_text(folder.filePath(s.file)));
        ASSERT_GT(rows.size(), 100u);
        EXPECT_EQ(rows[0], s.header);
        const double bin = std::stod(rows[2][0]) - std::stod(rows[1][0]);
        EXPECT_LE(std::abs(std::stod(rows[highest_row(rows, 1)][0]) - 1000.0), bin / 2);
    }

    // Dock 2, the Octave Spectrum: the highest band holds 1 kHz.
    const auto octave = veltrane::test::csv_rows(file_text(folder.filePath("Dock 2.csv")));
    ASSERT_GT(octave.size(), 5u);
    EXPECT_EQ(octave[0], (std::vector<std::string>{"band_low_hz", "band_high_hz", "mid_band_hz", "label",
                                                   "level_db", "peak_db"}));
    const auto& band = octave[highest_row(octave, 4)];
    EXPECT_LE(std::stod(band[0]), 1000.0);
    EXPECT_GE(std::stod(band[1]), 1000.0);
}
