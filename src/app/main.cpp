// Entry point: logging, the application, command line, environment, splash, main window, event loop.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QColor>
#include <QDBusConnection>
#include <QFile>
#include <QPalette>
#include <QPixmap>
#include <QSplashScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QSysInfo>
#include <QUrl>

#include "app/application.h"
#include "app/colorschemeportal.h"
#include "app/commandline.h"
#include "app/exceptionhandler.h"
#include "app/qmltools.h"
#include "app/resources.h"
#include "app/veltranemainwindow.h"
#include "audio/audiobackend.h"
#include "core/appearance.h"
#include "core/log.h"
#include "core/programsettings.h"
#include "logging/logsetup.h"
#include "profiler/profiler.h"
#include "version.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
// Needs the declarations of windows.h first.
#include <shobjidl.h>
#endif

using namespace veltrane;

namespace {

// Qt's messages from before the log exists (those of the platform's start):
// logged once it does, or dropped when the run ends at once.
struct EarlyMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

std::vector<EarlyMessage>& early_messages() {
    static std::vector<EarlyMessage> messages;
    return messages;
}

void keep_early_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt aborts as soon as this returns: what led to it goes out too.
        for (const EarlyMessage& m : early_messages())
            std::fprintf(stderr, "%s\n", qPrintable(m.text));
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    early_messages().push_back({type, context.file, context.function, context.category, context.line, text});
}

void log_early_messages() {
    for (const EarlyMessage& m : early_messages())
        logging::qt_message_handler(
            m.type,
            QMessageLogContext(m.file.constData(), m.line, m.function.constData(), m.category.constData()),
            m.text);
    early_messages().clear();
}

QStringList arguments_of(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

const char* platform_id() {
#if defined(Q_OS_WIN)
    return "win32";
#elif defined(Q_OS_MACOS)
    return "darwin";
#else
    return "linux";
#endif
}

void set_env_if_absent(const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

// Dialogs follow Fusion, dark or light like the QML views.
void apply_widget_palette(bool light) {
    if (light) {
        QApplication::setPalette(QApplication::style()->standardPalette());
        return;
    }
    QPalette p;
    const QColor window(0x23, 0x26, 0x2c), base(0x1a, 0x1c, 0x21), text(0xd8, 0xdd, 0xe6);
    const QColor accent(0x3d, 0xa5, 0xd9), disabled(0x6b, 0x72, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window.lighter(115));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent.lighter(120));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    QApplication::setPalette(p);
}

void apply_widget_style(QApplication& app) {
    app.setStyle(QStyleFactory::create("Fusion"));
    static bool shown = Appearance::instance().screenLight();
    apply_widget_palette(shown);
    // Not for the moment of an export drawn light.
    QObject::connect(&Appearance::instance(), &Appearance::lightChanged, &app, [] {
        if (Appearance::instance().screenLight() != shown)
            apply_widget_palette(shown = Appearance::instance().screenLight());
    });
}

// Standard error as it was before the log took it over.
void write_diagnostic(const std::string& line) {
#ifdef _WIN32
    (void)_write(logging::diagnostic_fd(), line.data(), static_cast<unsigned>(line.size()));
#else
    (void)!::write(logging::diagnostic_fd(), line.data(), line.size());
#endif
}

// Prints both device lists and returns the exit status. Before the log
// exists: the lists go to standard output, the probing's chatter nowhere.
int list_devices() {
    try {
        audio::AudioBackend backend(audio::AudioBackend::Mode::Listing);
        std::fputs(backend.device_listing().toLocal8Bit().constData(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltrane: cannot list the audio devices: %s\n", e.what());
        return 1;
    }
}

// Makes `path` an existing settings file; empty, or why it cannot be one.
QString prepare_settings_file(const QString& path) {
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read the settings file '%1': %2").arg(path, file.errorString());
        return {};
    }
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot create the settings file '%1': %2").arg(path, file.errorString());
    return {};
}

// Opens the input the command line named; empty, or why not (one line).
std::string choose_run_device(const QString& nameOrNumber) {
    auto& backend = audio::AudioBackend::instance();
    const int index = backend.find_input_device(nameOrNumber);
    if (index < 0)
        return "no input device '" + nameOrNumber.toStdString() + "' (see --list-devices)";
    const audio::DeviceRecord device = backend.input_devices[static_cast<std::size_t>(index)];
    if (backend.get_readable_current_device() == index)
        return {};
    if (backend.select_input_device(index).first)
        return {};
    return "cannot use input device '" + device.name.toStdString() +
           "': " + backend.last_open_error().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    // Help, the version, a refusal of one of our own options or the device
    // listing: the run ends before any window, so it needs no display either.
    const app::CommandLine early =
        app::parse_command_line(arguments_of(argc, argv), app::Strictness::Lenient);
    if (early.outcome == app::CommandLine::Outcome::Exit || early.options.listDevices)
        set_env_if_absent("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_WIN
    set_env_if_absent("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
#endif

    app::set_high_dpi_policy();
    qInstallMessageHandler(keep_early_message);
    // Qt takes its own options (-platform, -style, ...) out of argv; what is
    // left must all be ours. Answered before logging starts: an installed
    // build's log takes over standard error, and a refused command line
    // leaves no trace.
    app::Application application(argc, argv);
    const app::CommandLine commandLine = app::parse_command_line(arguments_of(argc, argv));
    if (commandLine.outcome == app::CommandLine::Outcome::Exit) {
        std::fputs(commandLine.output.c_str(), stdout);
        if (!commandLine.error.empty())
            std::fprintf(stderr, "%s\n", commandLine.error.c_str());
        return commandLine.exitCode;
    }
    const app::CommandLineOptions& options = commandLine.options;
    if (options.listDevices)
        return list_devices();
    if (!options.configFile.isEmpty()) {
        if (const QString problem = prepare_settings_file(options.configFile); !problem.isEmpty()) {
            std::fprintf(stderr, "veltrane: %s\n", qPrintable(problem));
            return 2;
        }
        ProgramSettings::use_file(options.configFile);
    }

    if (!app::guarded([] { logging::setup_logging(); }))
        return 1;
    log_early_messages();
    auto logger = logging::get("veltrane");
    logger->info("Veltrane {} starting on {} ({})", kVersion, QSysInfo::prettyProductName().toStdString(),
                 platform_id());
    logger->info("QML path: {}", QUrl::fromLocalFile(app::view_directory()).toString().toStdString());
    if (!options.configFile.isEmpty())
        logger->info("Settings file: {}", options.configFile.toStdString());

#ifdef Q_OS_WIN
    logger->info("Applying Windows-specific setup");
    if (FAILED(SetCurrentProcessExplicitAppUserModelID(L"Veltrane.Veltrane.Veltrane.current")))
        logger->error(
            "Could not set the app model ID. If the plaftorm is older than Windows 7, this is normal.");
#endif

    QCoreApplication::setOrganizationName("Veltrane");
    QCoreApplication::setApplicationName("Veltrane");
    QCoreApplication::setApplicationVersion(kVersion);
    apply_widget_style(application);
    // System follows the desktop's preference, read without waiting.
    auto* portal = new app::ColorSchemePortal(QDBusConnection::sessionBus(), &application);
    QObject::connect(portal, &app::ColorSchemePortal::light_changed, &Appearance::instance(),
                     &Appearance::setSystemLight);

#ifdef Q_OS_MACOS
    logger->info("Applying Mac OS-specific setup");
    const QString plugins = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../PlugIns");
    logger->info("Adding the following to the Library paths: {}", plugins.toStdString());
    QCoreApplication::addLibraryPath(plugins);
#endif
#ifdef Q_OS_LINUX
    set_env_if_absent("PIPEWIRE_ALSA", "{ application.name = \"Veltrane\" }");
#endif
    set_env_if_absent("QT_QUICK_CONTROLS_STYLE", "Fusion");

    app::init_resources();
    std::unique_ptr<QSplashScreen> splash;
    if (!options.noSplash) {
        QPixmap pixmap(":/images/splash.png");
        if (!pixmap.isNull()) {
            splash = std::make_unique<QSplashScreen>(pixmap);
            splash->show();
            splash->showMessage("Initializing the audio subsystem", Qt::AlignHCenter | Qt::AlignBottom,
                                QColor(0xd8, 0xdd, 0xe6));
            QCoreApplication::processEvents();
        }
    }

    app::RunInput runInput;
    runInput.channels = options.channels;
    if (!options.device.isEmpty()) {
        std::string refusal;
        const bool chosen = app::guarded([&] { refusal = choose_run_device(options.device); });
        if (!chosen || !refusal.empty()) {
            if (!refusal.empty()) {
                logger->error("{}", refusal);
                const std::string line = "veltrane: " + refusal + "\n";
                write_diagnostic(line);
            }
            logging::flush_logs();
            app::exit_process(chosen ? 2 : 1);
        }
        runInput.device = true;
    }

    std::unique_ptr<app::Veltrane> window;
    const bool built = app::guarded([&] {
        window = std::make_unique<app::Veltrane>(runInput);
        if (options.fullscreen)
            window->showFullScreen();
        else
            window->show();
    });
    if (!built) {
        // The notice was shown; start-up does not go on, whatever was chosen.
        logging::flush_logs();
        app::exit_process(1);
    }
    if (options.stats)
        window->enable_statistics(options.statsWarmup);
    if (!options.snapshotDir.isEmpty())
        window->set_snapshot_folder_override(options.snapshotDir);
    if (splash)
        splash->finish(window.get());
    splash.reset();
    // A file that cannot be opened is told in the window; the live input stays.
    if (!options.file.isEmpty())
        window->open_file(options.file);

    int status = 0;
    if (options.profile || options.kcachegrind) {
        status = profiler::run_profiled(application, options.profile ? profiler::ProfileFormat::Cprof
                                                                     : profiler::ProfileFormat::Callgrind);
        status = 0;
    } else {
        status = application.exec();
    }

    if (options.stats)
        logger->info(window->statistics_summary());
    window.reset();
    logger->info("Veltrane exiting with status {}", status);
    logging::shutdown_logging();
    return status;
}
