// Frame pacing of the main view, under Xvfb.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "app/pacedquickview.h"

using veltrane::app::PacedQuickView;

namespace {

class Paced : public ::testing::Test {
protected:
    void SetUp() override {
        QFile file(m_dir.filePath("Plain.qml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick 2.15\nRectangle { width: 200; height: 100; color: \"black\" }\n");
        file.close();
        view.setSource(QUrl::fromLocalFile(file.fileName()));
        ASSERT_EQ(view.status(), QQuickView::Ready);
    }

    // Frames drawn in `ms` while every frame asks for the next one at once,
    // as a scrolling view does.
    int frames_in(int ms) {
        std::atomic<int> frames{0};
        const auto connection = QObject::connect(
            &view, &QQuickWindow::frameSwapped, &view,
            [&] {
                ++frames;
                view.update();
            },
            Qt::QueuedConnection);
        view.update();
        QTest::qWait(ms);
        QObject::disconnect(connection);
        return frames;
    }

    QTemporaryDir m_dir;
    QQmlEngine engine;
    PacedQuickView view{&engine, nullptr};
};

}  // namespace

TEST_F(Paced, DrawsAtMostTheChosenRateAndLosesNoUpdate) {
    QSignalSpy detected(&view, &PacedQuickView::renderer_detected);
    view.set_frame_rate(20);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(detected.count() > 0 || detected.wait(5000));
    const QString renderer = detected.at(0).at(0).toString();
    EXPECT_FALSE(renderer.isEmpty());
    if (renderer.contains("llvmpipe")) {
        EXPECT_TRUE(view.software_renderer());
    }

    QElapsedTimer clock;
    clock.start();
    const int paced = frames_in(1500);
    const double seconds = clock.elapsed() / 1000.0;
    // Never more than the rate (one frame of slack at each end); requests in
    // between coalesce into the next frame instead of being lost, so the
    // chain of frames goes on.
    EXPECT_LE(paced, 20 * seconds + 2);
    EXPECT_GE(paced, 5);

    // Back to drawing whenever asked: the chain goes on as well.
    view.set_frame_rate(0);
    EXPECT_GE(frames_in(500), 3);
}
