// The real executable under Xvfb with the loopback sound server: start-up,
// capture, a normal close on Ctrl+C, and the window geometry across runs.
#include <gtest/gtest.h>

#include <csignal>
#include <tuple>

#include <QCursor>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "testutil.h"
#include "version.h"

namespace {

// Runs the real executable with its own home folder; the log file, the settings file and the X
// display are the only ways the tests look at it.
class Program {
public:
    explicit Program(const QString& home) : m_home(home) {}

    void start(const QStringList& args, const QProcessEnvironment& extra = {}) {
        // The extra variables are added first, so HOME and the two XDG folders set below always
        // replace theirs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        env.insert("HOME", m_home);
        // With XDG_CONFIG_HOME set here, the default settings land in
        // home/.config/Veltrane/Veltrane.conf, which the tests open directly.
        env.insert("XDG_CONFIG_HOME", m_home + "/.config");
        env.insert("XDG_CACHE_HOME", m_home + "/.cache");
        // Removed so the child does not inherit the test's own platform choice.
        env.remove("QT_QPA_PLATFORM");
        m_process.setProcessEnvironment(env);
        // stdout and stderr are merged, so output() returns both.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(VELTRANE_EXECUTABLE, args);
        ASSERT_TRUE(m_process.waitForStarted());
    }

    QString log() const {
        // Returns an empty string while the file does not exist yet, so wait_for_log just keeps
        // polling.
        QFile f(m_home + "/.cache/Veltrane/log/veltrane.log.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    bool wait_for_log(const QString& text, int ms) {
        return QTest::qWaitFor([&] { return log().contains(text); }, ms);
    }

    int interrupt_and_wait(int signal = SIGINT) {
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished();
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

    // Size of the largest window titled "Veltrane" (the main window; Qt also
    // makes small helper windows with the application's name).
    QSize window_size() const {
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-root", "-tree"});
        xwininfo.waitForFinished();
        QSize best(-1, -1);
        // In "0x400007 \"Veltrane\": ()  869x573+0+0  +0+0" the width and height captured are 869
        // and 573. Only a strictly wider match replaces the best, and best starts at width -1, so
        // the first match always counts.
        const QRegularExpression re("\"Veltrane\".*\\s(\\d+)x(\\d+)[+-]");
        for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
            const auto m = re.match(line);
            if (m.hasMatch() && m.captured(1).toInt() > best.width())
                best = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        }
        return best;
    }

    // Screen rectangle of the largest window titled "Veltrane".
    QRect window_rect() const {
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-root", "-tree"});
        xwininfo.waitForFinished();
        QRect best;
        // The second pair of offsets is read as the window's position on the root: "869x573+0+0
        // +12+34" gives QRect(12, 34, 869, 573). An empty QRect has width 0, so any match replaces
        // it.
        const QRegularExpression re("\"Veltrane\".*\\s(\\d+)x(\\d+)[+-]\\d+[+-]\\d+\\s+([+-]\\d+)([+-]\\d+)");
        for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
            const auto m = re.match(line);
            if (m.hasMatch() && m.captured(1).toInt() > best.width())
                best = QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                             m.captured(2).toInt());
        }
        return best;
    }

    // The _NET_WM_STATE of the largest window titled "Veltrane".
    QString window_states() const {
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-root", "-tree"});
        xwininfo.waitForFinished();
        QString id;
        int widest = -1;
        // Captures the window id as well as the width; the widest window's id is then handed to
        // xprop.
        const QRegularExpression re("^\\s*(0x[0-9a-f]+) \"Veltrane\".*\\s(\\d+)x(\\d+)[+-]");
        for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
            const auto m = re.match(line);
            if (m.hasMatch() && m.captured(2).toInt() > widest) {
                widest = m.captured(2).toInt();
                id = m.captured(1);
            }
        }
        // With no such window the state is an empty string, so the caller's contains() check fails
        // and it keeps waiting.
        if (id.isEmpty())
            return {};
        QProcess xprop;
        xprop.start("xprop", {"-id", id, "_NET_WM_STATE"});
        xprop.waitForFinished();
        return QString::fromUtf8(xprop.readAllStandardOutput());
    }

    // Reading consumes what is buffered, so a later call returns only newer output.
    QString output() { return QString::fromUtf8(m_process.readAll()); }

    // Whether a window with this title is on the X display.
    static bool has_window(const QString& title) {
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-root", "-tree"});
        xwininfo.waitForFinished();
        // The title is searched with its quotes, so a longer title that merely contains it does
        // not match.
        return QString::fromUtf8(xwininfo.readAllStandardOutput()).contains("\"" + title + "\"");
    }

    int wait_for_exit(int ms) {
        if (!m_process.waitForFinished(ms)) {
            m_process.kill();
            m_process.waitForFinished();
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

private:
    QString m_home;
    QProcess m_process;
};

}  // namespace

TEST(Program, StartsCapturesAndClosesNormallyOnInterrupt) {
    QTemporaryDir home;
    // Both runs share one home: the second must find the geometry the first saved on SIGINT.
    Program first(home.path());
    // Qt's own options pass through to Qt.
    first.start({"--no-splash", "-style", "Fusion"});
    ASSERT_TRUE(first.wait_for_log("Init finished, entering the main loop", 20000))
        << first.log().toStdString();
    ASSERT_TRUE(first.wait_for_log("First block captured", 8000)) << first.log().toStdString();
    // A home with no settings file opens at 869x573.
    EXPECT_EQ(first.window_size(), QSize(869, 573));
    EXPECT_EQ(first.interrupt_and_wait(), 0) << first.output().toStdString();
    EXPECT_TRUE(first.log().contains("Timer start"));

    QSettings conf(home.path() + "/.config/Veltrane/Veltrane.conf", QSettings::IniFormat);
    EXPECT_FALSE(conf.value("MainWindow/windowGeometry").toByteArray().isEmpty());

    Program second(home.path());
    second.start({"--no-splash"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second.log().count("Init finished, entering the main loop") == 2; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.window_size() == QSize(869, 573); }, 10000))
        << second.window_size().width() << "x" << second.window_size().height();
    EXPECT_EQ(second.interrupt_and_wait(), 0);
}

TEST(Program, ClosingTheTerminalClosesNormallyAndSaves) {
    QTemporaryDir home;
    Program program(home.path());
    program.start({"--no-splash"});
    ASSERT_TRUE(program.wait_for_log("Init finished, entering the main loop", 20000))
        << program.log().toStdString();
    // SIGHUP, as sent when the terminal closes, must end in exit status 0 with the settings saved.
    EXPECT_EQ(program.interrupt_and_wait(SIGHUP), 0) << program.output().toStdString();
    EXPECT_TRUE(program.log().contains("INFO veltrane.mainwindow: SIGHUP received, closing"))
        << program.log().toStdString();
    QSettings conf(home.path() + "/.config/Veltrane/Veltrane.conf", QSettings::IniFormat);
    EXPECT_FALSE(conf.value("MainWindow/windowGeometry").toByteArray().isEmpty());
    EXPECT_FALSE(conf.value("Docks/dockNames").toStringList().isEmpty());
}

TEST(Program, ClosesNormallyWithThePointerOnASpectrogram) {
    QTemporaryDir home;
    {
        QSettings conf(home.path() + "/.config/Veltrane/Veltrane.conf", QSettings::IniFormat);
        // The settings file is written before start, so the only dock has type 3.
        conf.setValue("Docks/dockNames", QStringList{"Dock 1"});
        conf.setValue("Docks/Dock 1/type", 3);
    }
    Program program(home.path());
    program.start({"--no-splash"});
    ASSERT_TRUE(program.wait_for_log("First block captured", 20000)) << program.log().toStdString();
    QRect window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = program.window_rect()).width() > 0; }, 10000));
    // The one dock fills the window below the meters: its plot is at the
    // centre. The pointer is the display's, shared with later tests.
    const QPoint pointer = QCursor::pos();
    // The guard puts the pointer back even when an assertion leaves the test early.
    const auto restorePointer = qScopeGuard([&] { QCursor::setPos(pointer); });
    QCursor::setPos(window.center());
    QTest::qWait(1000);
    EXPECT_EQ(program.interrupt_and_wait(SIGTERM), 0) << program.output().toStdString();
    // With the pointer over the plot during shutdown, no TypeError may reach the log.
    EXPECT_FALSE(program.log().contains("TypeError")) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains("INFO veltrane.mainwindow: SIGTERM received, closing"));
}

TEST(Program, StatisticsOptionLogsTheDisplayCostAtExit) {
    QTemporaryDir home;
    Program program(home.path());
    // --stats=0 starts counting at once; the summary is written only at exit.
    program.start({"--no-splash", "--stats=0"});
    ASSERT_TRUE(program.wait_for_log("Display statistics: counting from now on", 20000))
        << program.log().toStdString();
    ASSERT_TRUE(program.wait_for_log("First block captured", 8000)) << program.log().toStdString();
    EXPECT_EQ(program.interrupt_and_wait(), 0) << program.output().toStdString();
    const QRegularExpression summary(
        "Display statistics over [0-9.]+ s: [1-9][0-9]* ticks, GUI thread per tick median [0-9.]+ ms, 99th "
        "percentile [0-9.]+ ms, max [0-9.]+ ms, [0-9]+ over 10 ms; [0-9.]+ frames/s; [0-9]+ input overflows");
    EXPECT_TRUE(program.log().contains(summary)) << program.log().toStdString();
}

TEST(Program, WithoutAnInputDeviceSaysSoAndExitsWithStatusOne) {
    // The only sound server is one that is not there: PortAudio finds no device.
    QTemporaryDir home;
    Program program(home.path());
    QProcessEnvironment env;
    // A unix socket path inside the empty home, where no server listens.
    env.insert("PULSE_SERVER", "unix:" + home.path() + "/no-such-server");
    program.start({"--no-splash"}, env);
    // The message box is up before the process ends, and nothing was saved
    // over the stored settings.
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.has_window("No audio input device found"); }, 30000))
        << program.log().toStdString();
    EXPECT_TRUE(program.log().contains("ERROR settings: No audio input device found, exiting"))
        << program.log().toStdString();
    // Closing it (here: from the terminal) ends the process with status 1.
    EXPECT_EQ(program.interrupt_and_wait(SIGTERM), 1) << program.output().toStdString();
    // No settings file is written when the start fails.
    EXPECT_FALSE(QFile::exists(home.path() + "/.config/Veltrane/Veltrane.conf"));

    // Probing the host APIs makes the ALSA and JACK libraries talk; that goes
    // to the log file at debug level, neither raw nor as records onto the terminal.
    const QString output = program.output();
    // Any line of the library probes on the terminal fails the test; they must show only in the
    // log file.
    const QRegularExpression probeNoise("ALSA lib|Cannot connect to server|jack server");
    for (const QString& line : output.split('\n'))
        EXPECT_FALSE(line.contains(probeNoise)) << line.toStdString();
    EXPECT_TRUE(program.log().contains("DEBUG audiobackend.libraries: ")) << program.log().toStdString();
}

TEST(Program, CommandLineIsAnsweredBeforeAnyWindow) {
    QTemporaryDir home;
    // The runs here never open a window; removing DISPLAY shows that help, version and bad values
    // need no display. A crash gives -1.
    const auto run = [&](const QStringList& args, bool display) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.remove("QT_QPA_PLATFORM");
        if (!display)
            env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.start(VELTRANE_EXECUTABLE, args);
        EXPECT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
        return std::make_tuple(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                               QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };

    // Help and version need no display.
    const auto [helpStatus, help, helpErr] = run({"--help"}, false);
    EXPECT_EQ(helpStatus, 0) << helpErr.toStdString();
    EXPECT_TRUE(help.contains("Disable the splash screen on startup"));
    EXPECT_FALSE(help.contains("kcachegrind"));
    const auto [versionStatus, version, versionErr] = run({"--version"}, false);
    EXPECT_EQ(versionStatus, 0) << versionErr.toStdString();
    // Exactly one line on stdout and nothing on stderr.
    EXPECT_EQ(version, QString("Veltrane %1\n").arg(veltrane::kVersion));
    EXPECT_TRUE(versionErr.isEmpty()) << versionErr.toStdString();

    // Qt's own options are taken out first; a misspelt option of ours is
    // refused in one line, as is a bad value.
    const auto [typoStatus, typoOut, typo] = run({"-style", "Fusion", "--snapshotdir", "/tmp"}, true);
    // Status 2 for a misspelt option, after the Qt option in front of it has been taken out.
    EXPECT_EQ(typoStatus, 2);
    EXPECT_EQ(typo, "veltrane: unknown option '--snapshotdir' (see --help)\n");
    const auto [badStatus, badOut, bad] = run({"--stats=soon"}, false);
    EXPECT_EQ(badStatus, 2);
    EXPECT_TRUE(bad.contains("--stats takes a number of seconds")) << bad.toStdString();

    // None of them started the program.
    EXPECT_FALSE(QFile::exists(home.path() + "/.config/Veltrane/Veltrane.conf"));
    EXPECT_FALSE(QFile::exists(home.path() + "/.cache/Veltrane/log/veltrane.log.txt"));
}

TEST(Program, ListsTheDevicesAndRunsOnTheInputAndSettingsFileItIsGiven) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
    env.remove("QT_QPA_PLATFORM");
    // No display at all: the listing must work without one.
    env.remove("DISPLAY");

    // The listing needs no display and starts nothing: both lists, numbered,
    // the defaults marked.
    QProcess list;
    list.setProcessEnvironment(env);
    list.start(VELTRANE_EXECUTABLE, {"--list-devices"});
    ASSERT_TRUE(list.waitForFinished(20000));
    EXPECT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    const QStringList lines = listing.split('\n');
    const int outputs = lines.indexOf("Output devices:");
    ASSERT_EQ(lines.indexOf("Input devices:"), 0) << listing.toStdString();
    // Input devices come first, with at least two entries before the output list.
    ASSERT_GT(outputs, 2) << listing.toStdString();
    // Matches entries such as "  0  pulse (32 channels, ALSA) [default]": the number, the name,
    // the channel count, the host API and an optional default mark.
    const QRegularExpression entry("^ +(\\d+)  (.+) \\((\\d+) channels, ([^)]+)\\)( \\[default\\])?$");
    int pulse = -1;
    for (int i = 1; i < outputs; ++i) {
        const auto m = entry.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        // Entries are numbered from 0 in the order listed, and only the first carries the default
        // mark.
        EXPECT_EQ(m.captured(1).toInt(), i - 1);
        EXPECT_EQ(!m.captured(5).isEmpty(), i == 1) << "the default comes first";
        if (m.captured(2) == "pulse")
            pulse = i - 1;
    }
    // pulse must be listed and not as the first entry, so choosing it by number is really choosing
    // a device other than the default.
    ASSERT_GT(pulse, 0) << listing.toStdString();
    // The output list has at least one entry in the same format.
    EXPECT_TRUE(lines[outputs + 1].contains(entry)) << listing.toStdString();
    EXPECT_FALSE(QFile::exists(home.path() + "/.config/Veltrane"));
    EXPECT_FALSE(QFile::exists(home.path() + "/.cache/Veltrane/log/veltrane.log.txt"));

    // A device that is not there: one line, status 2.
    QProcess missing;
    // The device run needs the display back.
    env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    missing.setProcessEnvironment(env);
    missing.start(VELTRANE_EXECUTABLE, {"--no-splash", "--device", "99"});
    ASSERT_TRUE(missing.waitForFinished(20000));
    EXPECT_EQ(missing.exitCode(), 2);
    // Only the last line of stderr is checked, so earlier library output does not matter.
    EXPECT_EQ(QString::fromUtf8(missing.readAllStandardError()).trimmed().split('\n').last(),
              "veltrane: no input device '99' (see --list-devices)");

    // This run's device (by number) and channel mode, from a settings file
    // of its own, which it creates. What the file held stays.
    const QString config = home.path() + "/other.conf";
    {
        QSettings conf(config, QSettings::IniFormat);
        conf.setValue("AudioBackend/duoInput", -2);
        // Both preset values must survive the run; the device and channel options apply to this
        // run only.
        conf.setValue("AudioBackend/deviceName", "kept device");
    }
    Program program(home.path());
    program.start({"--no-splash", "--device", QString::number(pulse), "--channels", "2", "--config", config});
    ASSERT_TRUE(program.wait_for_log("First block captured", 20000)) << program.log().toStdString();
    const QString log = program.log();
    EXPECT_TRUE(log.contains("Settings file: " + config)) << log.toStdString();
    EXPECT_TRUE(log.contains(QString("Trying to open input device #%1").arg(pulse))) << log.toStdString();
    EXPECT_TRUE(log.contains("Switching to difference between two inputs")) << log.toStdString();
    EXPECT_EQ(program.interrupt_and_wait(), 0) << program.output().toStdString();
    QSettings conf(config, QSettings::IniFormat);
    EXPECT_FALSE(conf.value("Docks/dockNames").toStringList().isEmpty());
    EXPECT_EQ(conf.value("AudioBackend/duoInput").toInt(), -2);
    EXPECT_EQ(conf.value("AudioBackend/deviceName").toString(), "kept device");
    // Given --config, the program must not also create the usual settings file; its content is
    // printed if it was.
    QFile usual(home.path() + "/.config/Veltrane/Veltrane.conf");
    EXPECT_FALSE(usual.exists()) << (usual.open(QIODevice::ReadOnly) ? usual.readAll().toStdString() : "");

    // A settings file that does not exist yet is created; full screen covers
    // the whole screen.
    Program fresh(home.path());
    const QString created = home.path() + "/new.conf";
    // A settings file that does not exist yet must be created at start.
    fresh.start({"--no-splash", "--fullscreen", "--config", created});
    ASSERT_TRUE(fresh.wait_for_log("Settings file: " + created, 20000)) << fresh.log().toStdString();
    EXPECT_TRUE(QFile::exists(created));
    // (Without a window manager nothing resizes it: the state is what the
    // program sets.)
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return fresh.window_states().contains("_NET_WM_STATE_FULLSCREEN"); }, 10000))
        << fresh.window_states().toStdString();
    // The full-screen run still closes with status 0 on SIGINT.
    EXPECT_EQ(fresh.interrupt_and_wait(), 0);
}
