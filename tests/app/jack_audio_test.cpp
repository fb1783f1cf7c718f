// Veltrane as a JACK client, on a private JACK server on the dummy driver
// (scripts/jack-server). CTest runs these once per server rate, with
// VELTRANE_JACK_RATE set; elsewhere they are skipped.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QErrorMessage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <QTextEdit>
#include <cmath>
#include <memory>

#include "app/settingsdialog.h"
#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "docks/dock.h"
#include "docks/dockmanager.h"
#include "quickviewutil.h"
#include "testutil.h"
#include "views/generator/generatorviewmodel.h"
#include "views/generator/generatorwidget.h"

using veltrane::app::Veltrane;
using veltrane::audio::AudioBackend;

namespace {

// qEnvironmentVariableIntValue gives 0 when the variable is unset or not an integer, so 0 stands
// for a run without a JACK server and every test here skips on it.
int jack_rate() {
    return qEnvironmentVariableIntValue("VELTRANE_JACK_RATE");
}

// Position of the JACK device in `devices`, or -1.
int jack_device(const std::vector<veltrane::audio::DeviceRecord>& devices) {
    // Returns the first record with the jack flag, as an index into the vector it was given, so
    // input and output positions are looked up separately.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].jack)
            return static_cast<int>(i);
    return -1;
}

double readout(QQuickView* view, const QString& name) {
    auto* item = veltrane::test::find_item(view->rootObject(), name);
    bool ok = false;
    const double v = item ? item->property("text").toString().replace(QChar(0x2212), '-').toDouble(&ok) : 0.0;
    // A missing item or unparsable text gives -999, far from any level a wait checks for, so a
    // wait keeps waiting instead of passing by accident.
    return ok ? v : -999.0;
}

bool jack_connect(const QString& from, const QString& to) {
    // QProcess::execute returns the program's exit code, or a negative value when it cannot start
    // or crashes, so only a clean zero exit counts.
    return QProcess::execute("jack_connect", {from, to}) == 0;
}

bool has_jack_port(const QString& port) {
    QProcess lsp;
    lsp.start("jack_lsp", QStringList{});
    lsp.waitForFinished(5000);
    // A port counts only when a whole line of jack_lsp's output equals its name. A jack_lsp that
    // is still running after 5 s gives whatever it had written by then.
    return QString::fromUtf8(lsp.readAllStandardOutput()).split('\n').contains(port);
}

class JackServer : public veltrane::test::SettingsFixture {
protected:
    // The rate is checked before SettingsFixture::SetUp, so a skipped test never sets up the
    // settings, and TearDown below returns early to match.
    void SetUp() override {
        if (jack_rate() == 0)
            GTEST_SKIP() << "no JACK server for this run";
        SettingsFixture::SetUp();
    }
    void TearDown() override {
        if (jack_rate() == 0)
            return;
        // The loopback input again, as the next test expects.
        auto& backend = AudioBackend::instance();
        // The backend is one instance for the whole process, so a JACK input chosen here would
        // still be selected in the next test; device 0 is put back only when a JACK device is the
        // current one.
        if (backend.device && backend.device->jack)
            backend.select_input_device(0);
        SettingsFixture::TearDown();
    }
};

}  // namespace

TEST_F(JackServer, TheGeneratorPatchedIntoTheInputReadsItsLevelOnTheMeters) {
    if (jack_rate() != 48000)
        GTEST_SKIP() << "the server runs at " << jack_rate() << " Hz";
    auto& backend = AudioBackend::instance();
    const int input = jack_device(backend.input_devices);
    const int output = jack_device(backend.output_devices);
    ASSERT_GE(input, 0) << "PortAudio lists no JACK input";
    ASSERT_GE(output, 0) << "PortAudio lists no JACK output";
    // As --device does: this run's input, before the window.
    ASSERT_TRUE(backend.select_input_device(input).first) << backend.last_open_error().toStdString();
    {
        QSettings settings("Veltrane", "Veltrane");
        settings.setValue("Docks/dockNames", QStringList{"Dock 1"});
        settings.setValue("Docks/Dock 1/type", 5);
        // The dock's output is stored by its readable name, taken from the readable list at the
        // same index as the JACK entry in output_devices.
        settings.setValue("Docks/Dock 1/deviceName", backend.get_readable_output_devices_list().at(output));
    }
    veltrane::app::RunInput run;
    // The flag stands for the command-line choice; the check below expects the window to keep the
    // input selected above.
    run.device = true;
    auto window = std::make_unique<Veltrane>(run);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(backend.get_readable_current_device(), input);

    auto* generator = qobject_cast<veltrane::generators::Generator_Widget*>(
        window->dockmanager->docks[0]->audiowidget.data());
    ASSERT_NE(generator, nullptr);
    // Playing must start before the port checks, because the output port exists only once the
    // generator's stream is open.
    generator->generator_view_model()->setIsPlaying(1);
    // The program is one client named after it; its ports appear as the
    // streams open, and patching is the user's (here: jack_connect).
    ASSERT_TRUE(QTest::qWaitFor([] { return has_jack_port("Veltrane:out_0"); }, 5000));
    ASSERT_TRUE(has_jack_port("Veltrane:in_0"));
    ASSERT_TRUE(jack_connect("Veltrane:out_0", "Veltrane:in_0"));

    // A full-scale sine, bit for bit through JACK: its RMS, -3.01 dB FS.
    QQuickView* view = window->quickView();
    const bool settled =
        QTest::qWaitFor([&] { return std::abs(readout(view, "rms_readout_1") + 3.01) <= 0.05; }, 10000);
    EXPECT_TRUE(settled) << "RMS " << readout(view, "rms_readout_1");
    generator->generator_view_model()->setIsPlaying(0);
    window->close();
}

TEST_F(JackServer, AnotherRateIsRefusedInOneMessageAndThePreviousInputStays) {
    if (jack_rate() == 48000)
        GTEST_SKIP() << "the server runs at 48000 Hz";
    auto& backend = AudioBackend::instance();
    const int input = jack_device(backend.input_devices);
    ASSERT_GE(input, 0) << "PortAudio lists no JACK input";
    // With a server at 44100 Hz the text would read "the JACK server runs at 44100 Hz; Veltrane
    // measures at 48000 Hz".
    const QString expected =
        QString("the JACK server runs at %1 Hz; Veltrane measures at 48000 Hz").arg(jack_rate());
    EXPECT_EQ(AudioBackend::rate_problem(backend.input_devices[static_cast<std::size_t>(input)]), expected);

    auto window = std::make_unique<Veltrane>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const int before = backend.get_readable_current_device();
    ASSERT_GE(before, 0);
    // The window must start on some other device, or keeping the previous input could not be told
    // apart from taking the JACK one.
    ASSERT_NE(before, input);

    // Chosen in the Settings dialog.
    auto* dialog = window->settingsDialog();
    dialog->show();
    auto* devices = dialog->findChild<QComboBox*>("comboBox_inputDevice");
    ASSERT_NE(devices, nullptr);
    devices->setCurrentIndex(input);
    // The refused choice puts the combo box back on the device that stayed in use.
    EXPECT_EQ(devices->currentIndex(), before);
    EXPECT_EQ(backend.get_readable_current_device(), before);
    auto* error = dialog->findChild<QErrorMessage*>("input_device_error");
    ASSERT_NE(error, nullptr);
    auto* text = error->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(),
              QString("Cannot use %1: %2. The previous input stays in use.")
                  .arg(backend.input_devices[static_cast<std::size_t>(input)].name, expected));
    error->close();
    dialog->close();

    // The previous input still delivers.
    const auto frames = backend.action->frames_received.load();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return backend.action->frames_received.load() > frames + 4800; }, 5000));
    window->close();
    window.reset();

    // Chosen on the command line: refused before any window, in one line.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME and XDG_CACHE_HOME point into the fixture's directory, so the program reads
    // and writes this test's settings and not the user's.
    env.insert("XDG_CONFIG_HOME", settingsDir() + "/config");
    env.insert("XDG_CACHE_HOME", settingsDir() + "/cache");
    env.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(env);
    program.start(VELTRANE_EXECUTABLE,
                  {"--no-splash", "--device", backend.input_devices[static_cast<std::size_t>(input)].name});
    ASSERT_TRUE(program.waitForFinished(20000));
    // Exit code 2 is the refusal; the program must finish by itself within 20 s, before any
    // window.
    EXPECT_EQ(program.exitCode(), 2);
    // (A development build also logs onto standard error: the last line.)
    const QStringList lines = QString::fromUtf8(program.readAllStandardError()).trimmed().split('\n');
    EXPECT_EQ(lines.last(), QString("veltrane: cannot use input device '%1': %2")
                                .arg(backend.input_devices[static_cast<std::size_t>(input)].name, expected));
}
