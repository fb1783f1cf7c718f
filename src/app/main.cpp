// Entry point: command line, logging, environment, splash, main window, event loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QSplashScreen>
#include <QStyleFactory>
#include <QSysInfo>
#include <QUrl>

#include "app/application.h"
#include "app/exceptionhandler.h"
#include "app/logsetup.h"
#include "app/qml_tools.h"
#include "app/resources.h"
#include "app/veltrane_mainwindow.h"
#include "core/log.h"
#include "profiler/profiler.h"
#include "version.h"

#ifdef Q_OS_WIN
#include <windows.h>
// Needs the declarations of windows.h first.
#include <shobjidl.h>
#endif

using namespace veltrane;

namespace {

struct Options {
    bool noSplash = false;
    bool profile = false;
    bool kcachegrind = false;
    bool stats = false;
    std::chrono::seconds statsWarmup{5};
    QString snapshotDir;
    std::vector<char*> qtArgs;  // program path first, then everything not ours
};

void print_help(const char* program) {
    std::printf(
        "usage: %s [-h] [--no-splash] [--profile] [--stats[=SECONDS]] [--snapshot-dir DIR]\n"
        "\n"
        "Veltrane, real-time audio analysis\n"
        "\n"
        "optional arguments:\n"
        "  -h, --help   show this help message and exit\n"
        "  --no-splash  Disable the splash screen on startup\n"
        "  --profile    Print data to veltrane.cprof\n"
        "  --stats[=SECONDS]\n"
        "               Log the display's cost per tick and frame rate at exit,\n"
        "               counted from SECONDS after the start (default 5)\n"
        "  --snapshot-dir DIR\n"
        "               Write snapshots (Ctrl+Shift+S) under DIR\n"
        "\n"
        "Any other argument is passed on to Qt.\n",
        program);
}

// Lenient: options we know are taken out, the rest goes to Qt.
Options parse_command_line(int argc, char** argv) {
    Options o;
    o.qtArgs.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--no-splash") == 0)
            o.noSplash = true;
        else if (std::strcmp(a, "--profile") == 0)
            o.profile = true;
        else if (std::strcmp(a, "--kcachegrind") == 0)
            o.kcachegrind = true;
        else if (std::strcmp(a, "--stats") == 0)
            o.stats = true;
        else if (std::strcmp(a, "--snapshot-dir") == 0 || std::strncmp(a, "--snapshot-dir=", 15) == 0) {
            const char* dir = a[14] == '=' ? a + 15 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!dir || !*dir) {
                std::fprintf(stderr, "%s: --snapshot-dir needs a folder\n", argv[0]);
                std::exit(2);
            }
            o.snapshotDir = QString::fromLocal8Bit(dir);
        } else if (std::strncmp(a, "--stats=", 8) == 0) {
            // Start-up (views loading, first frames) is not what is measured.
            char* end = nullptr;
            const long seconds = std::strtol(a + 8, &end, 10);
            if (end == a + 8 || *end != '\0' || seconds < 0 || seconds > 86400) {
                std::fprintf(stderr, "%s: --stats takes a number of seconds, not \"%s\"\n", argv[0], a + 8);
                std::exit(2);
            }
            o.stats = true;
            o.statsWarmup = std::chrono::seconds(seconds);
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            print_help(argv[0]);
            std::exit(0);
        } else
            o.qtArgs.push_back(argv[i]);
    }
    o.qtArgs.push_back(nullptr);
    return o;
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

// Dialogs follow Fusion, dark like the QML views.
void apply_widget_style(QApplication& app) {
    app.setStyle(QStyleFactory::create("Fusion"));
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
    app.setPalette(p);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_command_line(argc, argv);

    app::install_terminate_handler();
    if (!app::guarded([] { app::setup_logging(); }))
        return 1;
    auto logger = logging::get("veltrane");
    logger->info("Veltrane {} starting on {} ({})", kVersion, QSysInfo::prettyProductName().toStdString(),
                 platform_id());
    logger->info("QML path: {}", QUrl::fromLocalFile(app::view_directory()).toString().toStdString());

#ifdef Q_OS_WIN
    logger->info("Applying Windows-specific setup");
    set_env_if_absent("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    if (FAILED(SetCurrentProcessExplicitAppUserModelID(L"Veltrane.Veltrane.Veltrane.current")))
        logger->error(
            "Could not set the app model ID. If the plaftorm is older than Windows 7, this is normal.");
#endif

    int qtArgc = static_cast<int>(options.qtArgs.size()) - 1;
    app::Application application(qtArgc, options.qtArgs.data());
    QCoreApplication::setOrganizationName("Veltrane");
    QCoreApplication::setApplicationName("Veltrane");
    QCoreApplication::setApplicationVersion(kVersion);
    apply_widget_style(application);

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

    std::unique_ptr<app::Veltrane> window;
    const bool built = app::guarded([&] {
        window = std::make_unique<app::Veltrane>();
        window->show();
    });
    if (!built) {
        // The notice was shown; start-up does not go on, whatever was chosen.
        app::flush_logs();
        app::exit_process(1);
    }
    if (options.stats)
        window->enable_statistics(options.statsWarmup);
    if (!options.snapshotDir.isEmpty())
        window->set_snapshot_folder_override(options.snapshotDir);
    if (splash)
        splash->finish(window.get());
    splash.reset();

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
    app::shutdown_logging();
    return status;
}
