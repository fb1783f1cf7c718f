// The main window in this process, capturing from the loopback sound server.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/aboutdialog.h"
#include "app/mainwindowviewmodel.h"
#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "audio/audiobuffer.h"
#include "testutil.h"

using veltrane::app::Veltrane;

using veltrane::test::artifact_path;

namespace {

void click_item(QQuickView* view, const char* objectName) {
    // An ASSERT in a void helper returns only from the helper, so on a missing item the calling
    // test goes on without the click.
    auto* item = view->rootObject()->findChild<QQuickItem*>(objectName);
    ASSERT_NE(item, nullptr) << objectName;
    // The centre is mapped to scene coordinates because mouseClick takes a point in the view's
    // window.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

long chunk_count(QLabel* label) {
    const auto m = QRegularExpression("Chunk #(\\d+)").match(label->text());
    // The first "Chunk #N" gives N; a label without it gives -1, so the waits for a count above 0
    // keep waiting until the label is filled in.
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

class MainWindowOnLoopback : public veltrane::test::SettingsFixture {};

}  // namespace

TEST_F(MainWindowOnLoopback, RecordsTogglesShowsStatisticsAndSavesGeometry) {
    veltrane::test::LogCapture log;
    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(log.count("Init finished, entering the main loop"), 1);
    EXPECT_EQ(log.count("Timer start"), 1);
    EXPECT_TRUE(window->recording());
    // This is the size with no saved geometry; at the end it is compared with the 700x500 the
    // window is closed at.
    EXPECT_EQ(window->size(), QSize(869, 573));
    ASSERT_NE(window->main_tile_layout, nullptr);
    auto* toolbar = window->viewModel()->toolbar_view_model();

    // Wait for the capture to deliver.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->audiobuffer->ringbuffer.offset() > 48000; }, 8000));
    window->quickView()->grabWindow().save(artifact_path("main_window.png"));

    // Two presses come back to the same state, one log line each.
    click_item(window->quickView(), "recording_button");
    EXPECT_FALSE(toolbar->recording());
    EXPECT_FALSE(window->recording());
    click_item(window->quickView(), "recording_button");
    EXPECT_TRUE(toolbar->recording());
    EXPECT_EQ(log.count("Timer stop"), 1);
    EXPECT_EQ(log.count("Timer start"), 2);

    // Statistics: the block count grows while recording and stands still
    // while paused, across two refreshes of the label.
    window->about_called();
    auto* about = window->aboutDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    about->grab().save(artifact_path("about.png"));
    about->tabWidget()->setCurrentIndex(1);
    QLabel* stats = about->statisticsWidget()->statsLabel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chunk_count(stats) > 0; }, 10000));
    const long c0 = chunk_count(stats);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chunk_count(stats) > c0; }, 10000)) << c0;
    about->grab().save(artifact_path("about_statistics.png"));

    QTimer* slowTimer = nullptr;
    // The slow timer is found among the window's direct children by its interval; if several
    // timers share that interval, the last one found is used.
    for (auto* t : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        if (t->interval() == veltrane::app::SLOW_TIMER_PERIOD_MS)
            slowTimer = t;
    ASSERT_NE(slowTimer, nullptr);
    window->timer_toggle();  // pause
    // chunk_number is read right after pausing; waiting for two timeouts of the slow timer means
    // the label is refreshed at least once after the pause, so an equal count shows that counting
    // stopped.
    const auto paused = static_cast<long>(veltrane::audio::AudioBackend::instance().chunk_number);
    QSignalSpy refreshes(slowTimer, &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() >= 2; }, 10000));
    EXPECT_EQ(chunk_count(stats), paused);
    window->timer_toggle();
    about->close();

    // The stats tab stays the current one when reopened.
    window->about_called();
    EXPECT_EQ(about->tabWidget()->currentIndex(), 1);
    about->close();

    window->resize(700, 500);
    window->close();
    QSettings settings("Veltrane", "Veltrane");
    EXPECT_TRUE(settings.value("MainWindow/windowGeometry").toByteArray().size() > 0);
    EXPECT_TRUE(settings.contains("MainWindow/windowState"));
    // The first window is destroyed before the second is built, so its geometry is saved and only
    // one window exists at a time.
    window.reset();

    // The next start comes up with the saved geometry.
    auto again = std::make_unique<Veltrane>();
    // The size is read right after construction, before show, so it comes from the saved geometry
    // alone.
    EXPECT_EQ(again->size(), QSize(700, 500));
    again->close();
}
