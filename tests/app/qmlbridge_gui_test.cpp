/*
 * Exercises the bridge between QML views and C++ code. The fixture registers the QML types and
 * points view lookup at a temporary directory, and each test writes QML source there before
 * loading it through load_qml_object or a QQuickView. The tests check that a failed load surfaces
 * as one std::exception carrying Qt's error texts, and that the Store seen from QML is the object
 * GetStore returns. They also check that the main window view models emit change signals only when
 * a value really changes.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include "app/mainwindowviewmodel.h"
#include "app/qmlregistration.h"
#include "app/qmltools.h"
#include "app/store.h"
#include "testutil.h"

using namespace veltrane::app;

namespace {

class QmlBridge : public ::testing::Test {
protected:
    // Types are registered before any load so "import Veltrane 1.0" resolves, and the view
    // directory is set so bare names such as "Broken.qml" resolve inside m_dir, where write puts
    // them.
    void SetUp() override {
        register_qml_types();
        set_view_directory(m_dir.path());
    }
    // Clears the directory again so no later test resolves names against this fixture's folder,
    // which is removed along with m_dir.
    void TearDown() override { set_view_directory({}); }

    // ASSERT_TRUE inside a void helper only returns from the helper: a failed open marks the test
    // failed, but the caller carries on. The temporary QTextStream flushes at the end of its
    // statement, and the file closes when f leaves scope.
    void write(const QString& name, const QString& text) {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream(&f) << text;
    }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(QmlBridge, AViewWithTwoErrorsFailsOnceWithBothTexts) {
    write("Broken.qml",
          "import QtQuick 2.15\n"
          "import NoSuchModule 1.0\n"
          "import AlsoMissing 2.0\n"
          "Item {}\n");
    QQmlEngine engine;
    try {
        load_qml_object(engine, "Broken.qml", {}, nullptr);
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        ASSERT_TRUE(text.startsWith("QML error(s): ")) << e.what();
        // Strips the prefix and keeps one error per line, so "QML error(s): a\nb" gives ["a",
        // "b"].
        const QStringList lines = text.mid(QString("QML error(s): ").size()).split('\n');
        // Every error Qt reports, one per line (Qt lists import errors twice).
        ASSERT_GE(lines.size(), 2) << e.what();
        // Qt reports each import error twice, so each missing module accounts for half the lines.
        // With four lines, each filter must match exactly two of them.
        EXPECT_EQ(lines.filter("module \"NoSuchModule\" is not installed").size(), lines.size() / 2)
            << e.what();
        EXPECT_EQ(lines.filter("module \"AlsoMissing\" is not installed").size(), lines.size() / 2)
            << e.what();
    }

    // The same file through a QQuickView must also throw from view_raise_if_error. A source file
    // that does not exist must throw too, with its name in the message.
    QQuickView view(&engine, nullptr);
    view.setSource(qml_url("Broken.qml"));
    EXPECT_THROW(view_raise_if_error(view), std::exception);
    view.setSource(qml_url("Missing.qml"));
    try {
        view_raise_if_error(view);
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString(e.what()).contains("Missing.qml")) << e.what();
    }
}

TEST_F(QmlBridge, StoreSeenFromAViewIsGetStore) {
    write("StoreProbe.qml",
          "import QtQuick 2.15\nimport Veltrane 1.0\n"
          "Item { property var store: Store; property int given: 0 }\n");
    QQmlEngine engine;
    // The property map is applied when the object is created. The parent argument is null, yet the
    // object must end up owned by the engine.
    QObject* probe = load_qml_object(engine, "StoreProbe.qml", {{"given", 7}}, nullptr);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->property("store").value<QObject*>(), GetStore());
    EXPECT_EQ(probe->parent(), &engine);
    EXPECT_EQ(probe->property("given").toInt(), 7);
}

// The toolbar starts with recording true. Setting a value it already holds emits nothing, and
// repeating a change emits once.
TEST(MainViewModels, NotifyOnlyOnRealChanges) {
    MainWindowViewModel vm;
    auto* toolbar = vm.toolbar_view_model();
    EXPECT_EQ(toolbar->parent(), &vm);
    QSignalSpy recording(toolbar, &MainToolbarViewModel::recording_changed);
    QSignalSpy clicked(toolbar, &MainToolbarViewModel::recording_clicked);
    EXPECT_TRUE(toolbar->recording());
    toolbar->setRecording(true);
    EXPECT_EQ(recording.count(), 0);
    toolbar->setRecording(false);
    toolbar->setRecording(false);
    EXPECT_EQ(recording.count(), 1);
    // A click asks; it never changes the state itself.
    toolbar->recording_toggle();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(toolbar->recording());

    QSignalSpy enabled(&vm, &MainWindowViewModel::playback_control_enabled_changed);
    EXPECT_EQ(vm.playback_control_enabled(), 0);
    // Setting 0 onto 0 is no change, so the only signal comes from the switch to 1, and its
    // argument carries the new value as true.
    vm.setPlayback_control_enabled(0);
    vm.setPlayback_control_enabled(1);
    vm.setPlayback_control_enabled(1);
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_EQ(enabled.at(0).at(0).toBool(), true);

    // Pairs an old-style SIGNAL signature string, which QSignalSpy accepts, with the member that
    // should emit it. Each call must emit its signal exactly once.
    for (auto [signal, call] : std::vector<std::pair<const char*, void (MainToolbarViewModel::*)()>>{
             {SIGNAL(new_dock_clicked()), &MainToolbarViewModel::new_dock},
             {SIGNAL(settings_clicked()), &MainToolbarViewModel::settings},
             {SIGNAL(about_clicked()), &MainToolbarViewModel::about}}) {
        QSignalSpy spy(toolbar, signal);
        (toolbar->*call)();
        EXPECT_EQ(spy.count(), 1) << signal;
    }
}
