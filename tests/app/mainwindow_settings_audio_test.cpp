// The main window's settings through real settings files: what the close
// saves when the audio fails, stored window geometries that do not fit the
// screen, and a settings file that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <iostream>
#include <ostream>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include "app/veltranemainwindow.h"
#include "core/error.h"
#include "docks/dockmanager.h"
#include "testutil.h"

using veltrane::app::Veltrane;

namespace {

// Adds nothing to the fixture it derives from; it only gives these tests a suite name of their
// own.
class MainWindowSettings : public veltrane::test::SettingsFixture {};

// A window whose audio stop fails, as a stream stop that the driver refuses.
class FailingStop : public Veltrane {
protected:
    // Throws on every call, so whatever close path reaches the audio stop meets the error; the
    // first test checks that it is logged and that the close still completes and saves.
    void close_audio() override { throw veltrane::Error("Error stopping stream: Unanticipated host error"); }
};

// Only boxes shown at the moment of the call are collected, so a count of 1 means exactly one
// notice is on screen, and closed or hidden boxes drop out.
QList<QMessageBox*> visible_boxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

// A geometry blob exactly as the program stores one, for a window at `rect`.
QByteArray geometry_blob(const QRect& rect, bool maximized = false) {
    // The widget is never shown: saveGeometry records the rectangle and, when asked, the maximized
    // flag, so the blob can hold sizes no screen has, such as 32767x32767.
    QWidget w;
    w.setGeometry(rect);
    if (maximized)
        w.setWindowState(Qt::WindowMaximized);
    return w.saveGeometry();
}

}  // namespace

// The resize to 700x500 before the close lets the fresh window's size prove the geometry was
// written even though close_audio threw.
TEST_F(MainWindowSettings, AFailingStreamStopNeitherLosesTheSettingsNorBlocksTheClose) {
    veltrane::test::LogCapture log;
    auto window = std::make_unique<FailingStop>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->resize(700, 500);

    bool closed = false;
    // closed stays false if close() throws, so both the throw and a refused close fail here.
    EXPECT_NO_THROW(closed = window->close());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(log.contains("ERROR veltrane.mainwindow: Could not stop the audio streams"));
    EXPECT_TRUE(log.contains("Error stopping stream: Unanticipated host error"));

    // Reads the store the fixture set up: NoError means the file parses, and both the geometry and
    // the dock list must have been written.
    QSettings settings("Veltrane", "Veltrane");
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_FALSE(settings.value("MainWindow/windowGeometry").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("Docks/dockNames").toStringList().isEmpty());
    // The first window is destroyed before a second one reads the same store.
    window.reset();

    auto again = std::make_unique<Veltrane>();
    // The size is checked before show(), so the stored geometry is applied while the window is
    // built.
    EXPECT_EQ(again->size(), QSize(700, 500));
}

TEST_F(MainWindowSettings, ARestoredGeometryIsFittedToTheScreen) {
    // At least 900x600 is required so the 700x500 "normal" case fits with room to spare and keeps
    // its exact rectangle.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(available.width(), 900);
    ASSERT_GE(available.height(), 600);
    struct Case {
        const char* name;
        QRect stored;
        bool maximized;
        QRect expected;  // empty: anywhere inside the available area
    };
    // Partly off-screen, worked through: stored at (right-300, bottom-200) with width 869, the
    // window would run 569 pixels past the right edge, so it is moved left until its right edge is
    // the area's: x = right+1-869, and likewise y = bottom+1-573. An empty expected rectangle
    // checks only the size: the stored one for off-screen, the whole area for the maximized case.
    const Case cases[] = {
        {"huge", QRect(0, 0, 32767, 32767), false, available},
        {"larger than the screen", QRect(100, 50, available.width() + 1400, available.height() + 1000), false,
         available},
        {"off-screen", QRect(available.right() + 3000, available.bottom() + 2000, 869, 573), false, {}},
        {"partly off-screen", QRect(available.right() - 300, available.bottom() - 200, 869, 573), false,
         QRect(available.right() + 1 - 869, available.bottom() + 1 - 573, 869, 573)},
        {"normal", QRect(200, 150, 700, 500), false, QRect(200, 150, 700, 500)},
        {"maximized over a huge normal geometry", QRect(0, 0, 32767, 32767), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QSettings settings("Veltrane", "Veltrane");
            // The inner scope destroys this QSettings, which syncs it, before the window reads the
            // store.
            settings.setValue("MainWindow/windowGeometry", geometry_blob(c.stored, c.maximized));
        }
        auto window = std::make_unique<Veltrane>();
        // The normal geometry must lie inside the area in every case, the maximized one included.
        EXPECT_TRUE(available.contains(window->normalGeometry())) << window->normalGeometry();
        if (!c.expected.isEmpty())
            EXPECT_EQ(window->geometry(), c.expected);
        else
            EXPECT_EQ(window->normalGeometry().size(), c.maximized ? available.size() : c.stored.size());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // After showing, the frame, decorations included, must fit as well, not only the client
        // area.
        EXPECT_TRUE(available.contains(window->frameGeometry())) << window->frameGeometry();
        // Renders a frame at that size.
        EXPECT_FALSE(window->quickView()->grabWindow().isNull());
    }
}

TEST_F(MainWindowSettings, AnUnwritableSettingsFileIsReportedOnceWithItsPath) {
    struct Case {
        const char* name;
        bool needsNonRoot;
        // Makes the store below `dir` unwritable; returns the settings folder.
        std::function<QString(const QString& dir)> block;
    };
    const Case cases[] = {
        {"its folder is a file", false,
         [](const QString& dir) {
             // A plain file stands where the settings folder should be, so nothing can be created
             // below it.
             QFile f(dir + "/config");
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             return dir + "/config";
         }},
        {"read-only file", true,
         [](const QString& dir) {
             QDir().mkpath(dir + "/config/Veltrane");
             QFile f(dir + "/config/Veltrane/Veltrane.conf");
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.close();
             // All write bits are removed; root writes regardless, so this case is marked
             // needsNonRoot.
             f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
             return dir + "/config";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An effective user id of 0 is root; that case is reported as skipped and not run.
        if (c.needsNonRoot && ::geteuid() == 0) {
            std::cout << "[ SKIPPED  ] " << c.name << ": root writes a read-only file" << std::endl;
            continue;
        }
        QTemporaryDir dir;
        // The path is set before any QSettings for the store exists, so the file name read next
        // already lies inside the blocked folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, c.block(dir.path()));
        const QString path = QSettings("Veltrane", "Veltrane").fileName();

        veltrane::test::LogCapture log;
        auto window = std::make_unique<Veltrane>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->close();
        // Two save attempts, one from the close and one explicit, so the error line must appear
        // twice while the box is shown only once.
        window->saveAppState();

        const std::string error =
            "ERROR veltrane.mainwindow: Cannot save the settings to " + path.toStdString();
        int errors = 0;
        for (const auto& line : log.lines())
            errors += line.find(error) != std::string::npos;
        EXPECT_EQ(errors, 2) << error;
        // The user is told once, without blocking the program.
        const auto boxes = visible_boxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0]->text().contains(path)) << boxes[0]->text().toStdString();
        EXPECT_FALSE(boxes[0]->isModal());
        // No modal widget is active either, so the event loop and the program go on behind the
        // notice.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        window.reset();
        // Destroying the window must also take the notice off screen.
        EXPECT_TRUE(visible_boxes().isEmpty());
    }
}

TEST_F(MainWindowSettings, ASettingsFileWithTooManyDocksOpensWithTheFirstAndSaysSo) {
    {
        QSettings s("Veltrane", "Veltrane");
        QStringList names;
        // Each of the 70 listed docks has a type, so only the dock cap limits how many open.
        for (int i = 0; i < 70; ++i) {
            names << QStringLiteral("Dock %1").arg(i);
            s.setValue(QStringLiteral("Docks/Dock %1/type").arg(i), 1);
        }
        s.setValue("Docks/dockNames", names);
    }
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->dockmanager->docks.size(), veltrane::docks::kMaxDocks);
    // Told without blocking: the window is up and working behind the notice.
    const QList<QMessageBox*> boxes = visible_boxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->objectName(), "notice");
    EXPECT_FALSE(boxes[0]->isModal());
    EXPECT_TRUE(boxes[0]->text().contains("The settings list 70 docks")) << boxes[0]->text().toStdString();
    // Capture is still running: the notice did not stop the program.
    EXPECT_TRUE(window->recording());
    window->close();
    QSettings s("Veltrane", "Veltrane");
    // The close saves only the docks that opened, so the list written back is cut to kMaxDocks.
    EXPECT_EQ(s.value("Docks/dockNames").toStringList().size(), veltrane::docks::kMaxDocks);
}
