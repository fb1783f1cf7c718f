// Losing the sound server while capturing. PortAudio binds to a sound server
// once per process, so the test runs the main window in a child process of
// this executable against a private loopback server that it kills and
// restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <limits>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/mainwindowviewmodel.h"
#include "app/settingsdialog.h"
#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "audio/audiobuffer.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "testutil.h"
#include "views/generator/generatorviewmodel.h"
#include "views/generator/generatorwidget.h"
#include "views/levels/leveldata.h"

using veltrane::app::Veltrane;
using veltrane::generators::Generator_Widget;

namespace {

constexpr const char* kChildVariable = "VELTRANE_INPUT_LOSS_RIG";

QString loopback_script() {
    return QString::fromStdString(veltrane::test::source_dir()) + "/scripts/loopback-server";
}

// The variables of the server's loopback.env ("export NAME=\"value\"").
QProcessEnvironment server_environment(const QString& rig) {
    QProcessEnvironment env;
    QFile f(rig + "/loopback.env");
    if (!f.open(QIODevice::ReadOnly))
        return env;
    for (QString line : QString::fromUtf8(f.readAll()).split('\n')) {
        line = line.trimmed();
        if (!line.startsWith("export "))
            continue;
        const int eq = line.indexOf('=');
        QString value = line.mid(eq + 1);
        if (value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        env.insert(line.mid(7, eq - 7), value);
    }
    return env;
}

bool kill_server(const QString& rig) {
    const auto pid = static_cast<pid_t>(veltrane::test::loopback_server_pid(rig));
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
        return false;
    // Nobody may reap it here: a zombie would pass for a running server, and
    // the start script would not start a new one.
    return QFile::remove(rig + "/loopback.pid");
}

QQuickItem* find_item(Veltrane& window, const char* name) {
    return window.quickView()->rootObject()->findChild<QQuickItem*>(name);
}

// Log records whose text contains `text`.
int count_lines(const veltrane::test::LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != l.npos; }));
}

}  // namespace

TEST(InputLoss, ServerKilledWhileCapturingIsShownAndNeverHangsTheWindow) {
    QTemporaryDir rig;
    ASSERT_EQ(QProcess::execute(loopback_script(), {"start", rig.path()}), 0);
    struct StopServer {
        QString rig;
        ~StopServer() { QProcess::execute(loopback_script(), {"stop", rig}); }
    } stopServer{rig.path()};

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QProcessEnvironment server = server_environment(rig.path());
    ASSERT_FALSE(server.isEmpty());
    for (const QString& key : server.keys())
        env.insert(key, server.value(key));
    env.insert(kChildVariable, rig.path());

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=InputLossChild.*"});
    ASSERT_TRUE(child.waitForStarted());
    // A hang anywhere (stream control, close) shows as a child that never ends.
    const bool finished = child.waitForFinished(180000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(finished) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Runs only as the child of the test above.
TEST(InputLossChild, Run) {
    const QString rig = qEnvironmentVariable(kChildVariable);
    if (rig.isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    {
        // A Generator dock, which plays when the server goes.
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
        settings.setValue("Docks/Dock 1/type", 5);
    }
    veltrane::test::LogCapture log;

    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->audiobuffer->ringbuffer.offset() > 48000; }, 20000));
    auto* levels = window->viewModel()->level_view_model();
    // A loud tone, so that frozen meters would show.
    veltrane::test::LoopbackTone tone({"sine", "1000", "vol", "0.5"});
    ASSERT_TRUE(tone.ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return levels->level_data()->level_max() > -10.0; }, 10000));
    QQuickItem* lostLabel = find_item(*window, "input_lost_label");
    ASSERT_NE(lostLabel, nullptr);
    EXPECT_FALSE(lostLabel->isVisible());
    ASSERT_EQ(window->dockmanager->docks.size(), 1);
    auto* generator = qobject_cast<Generator_Widget*>(window->dockmanager->docks[0]->audiowidget.data());
    ASSERT_NE(generator, nullptr);
    auto* tones = generator->generator_view_model();
    auto* outputError =
        window->dockmanager->docks[0]->audio_widget_qml->findChild<QQuickItem*>("output_error");
    ASSERT_NE(outputError, nullptr);
    EXPECT_FALSE(outputError->isVisible());
    tones->setIsPlaying(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return generator->state() == Generator_Widget::PLAYING; }, 5000));

    ASSERT_TRUE(kill_server(rig));
    const bool shown = QTest::qWaitFor([&] { return lostLabel->isVisible(); }, 20000);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(log.contains("ERROR audiobackend: Input lost")) << log.lines().size();
    // The generator does not go on "playing" into nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tones->isPlaying() == 0; }, 10000));
    EXPECT_EQ(tones->outputError(), "Output lost");
    EXPECT_TRUE(outputError->isVisible());
    EXPECT_EQ(outputError->property("text").toString(), "Output lost");
    EXPECT_TRUE(log.contains("ERROR generator: Output lost"));
    // Meters at no signal, not the last level.
    const double noSignal = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(levels->level_data()->level_rms(), noSignal);
    EXPECT_EQ(levels->level_data()->level_max(), noSignal);
    EXPECT_EQ(levels->level_data_slow()->level_rms(), noSignal);
    QDir().mkpath("artifacts");
    window->quickView()->grabWindow().save(veltrane::test::artifact_path("input_lost.png"));

    // While the server is away, the settings dialog lists what a fresh
    // enumeration finds: nothing.
    auto& backend = veltrane::audio::AudioBackend::instance();
    backend.set_reconnect_interval(std::chrono::minutes(10));
    window->settings_called();
    auto* devices = window->settingsDialog()->findChild<QComboBox*>("comboBox_inputDevice");
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->count(), 0);
    window->settingsDialog()->hide();

    // The server comes back: opening the dialog finds the device again and
    // reopens it, recording toggled or not.
    ASSERT_EQ(QProcess::execute(loopback_script(), {"start", rig}), 0);
    window->timer_toggle();
    EXPECT_FALSE(window->recording());
    window->timer_toggle();
    EXPECT_TRUE(window->recording());
    window->settings_called();
    EXPECT_GT(devices->count(), 0);
    EXPECT_GE(devices->currentIndex(), 0);
    auto backendLog = [&] {
        std::string lines;
        for (const std::string& line : log.lines())
            if (line.find(" audiobackend: ") != std::string::npos)
                lines += line.substr(0, 300) + "\n";
        return lines;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lostLabel->isVisible(); }, 20000)) << backendLog();
    EXPECT_TRUE(log.contains("INFO audiobackend: Input device '")) << log.lines().size();
    EXPECT_TRUE(log.contains("INFO audiobackend: Input delivers again"));
    window->settingsDialog()->hide();
    {
        veltrane::test::LoopbackTone again({"sine", "1000", "vol", "0.5"});
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(QTest::qWaitFor([&] { return levels->level_data()->level_max() > -10.0; }, 10000));
    }
    // The generator plays again, into the capture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return levels->level_data()->level_max() < -40.0; }, 10000));
    tones->setIsPlaying(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return levels->level_data()->level_max() > -10.0; }, 10000));
    EXPECT_EQ(tones->outputError(), "");
    EXPECT_FALSE(outputError->isVisible());
    tones->setIsPlaying(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !generator->busy(); }, 5000));

    // Lost again, and back again by itself: the backend retries in the background.
    backend.set_reconnect_interval(std::chrono::milliseconds(500));
    log.clear();
    ASSERT_TRUE(kill_server(rig));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lostLabel->isVisible(); }, 20000));
    // While nothing changes the tries come ever less often: 0.5, 1, 2 s
    // apart, not every 0.5 s (each lists every device in the log).
    QTest::qWait(4000);
    EXPECT_LE(count_lines(log, "Enumerating the audio devices again"), 5) << backendLog();
    EXPECT_GE(backend.reconnect_interval(), std::chrono::seconds(2));
    ASSERT_EQ(QProcess::execute(loopback_script(), {"start", rig}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lostLabel->isVisible(); }, 20000)) << backendLog();
    EXPECT_TRUE(log.contains("INFO audiobackend: Input device '"));
    window->quickView()->grabWindow().save(veltrane::test::artifact_path("input_back.png"));

    // The server dies while recording is paused, and is back when recording
    // is pressed: the window never waits for the old stream, the input shows
    // as lost at once, and a new stream brings it back.
    window->timer_toggle();
    ASSERT_FALSE(window->recording());
    ASSERT_TRUE(kill_server(rig));
    ASSERT_EQ(QProcess::execute(loopback_script(), {"start", rig}), 0);
    QElapsedTimer pressed;
    pressed.start();
    window->timer_toggle();
    EXPECT_LT(pressed.elapsed(), 1000);
    EXPECT_TRUE(window->recording());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lostLabel->isVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lostLabel->isVisible(); }, 20000)) << backendLog();

    // Closing saves as usual.
    window->close();
    QSettings saved("Veltrane", "Veltrane");
    EXPECT_FALSE(saved.value("MainWindow/windowGeometry").toByteArray().isEmpty());
}
