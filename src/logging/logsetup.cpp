/*
 * Sets up process-wide logging. A rotating log file is attached to the root sink, plus either a
 * filtered console on standard error or a redirection of the standard streams into the log. Qt's
 * own messages are routed into the same loggers. All shared pieces live in one function-local
 * LoggingState guarded by its mutex. Every setup first removes the previous sinks, so a repeated
 * call replaces the earlier configuration. The run mode comes from an environment variable or from
 * whether the installed view directory exists beside the executable.
 */
#include "logging/logsetup.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include <spdlog/sinks/stdout_sinks.h>
#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include "audio/librarymessages.h"
#include "core/error.h"
#include "core/log.h"
#include "logging/rotatingfilesink.h"
#include "logging/stdstreamredirector.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace veltrane::logging {

namespace fs = std::filesystem;

namespace {

// Everything setup_logging adds, kept so that a later setup or shutdown can take it away again.
struct LoggingState {
    std::mutex mutex;
    QString directory;
    std::shared_ptr<RotatingFileSink> file;
    std::shared_ptr<spdlog::sinks::sink> console;
    std::unique_ptr<StdStreamRedirector> redirector;
    bool handlerInstalled = false;
};

// The development console: every record of ours, but the sound libraries'
// device-probe chatter (pages of it on every start) only from WARNING up.
class ConsoleSink : public spdlog::sinks::stderr_sink_mt {
public:
    ConsoleSink() { set_formatter(logging::make_formatter()); }
    void log(const spdlog::details::log_msg& msg) override {
        // Records from the sound-library logger below warn are dropped here only. The file sink
        // still receives them.
        if (msg.level < spdlog::level::warn && msg.logger_name == audio::kLibraryMessagesLogger)
            return;
        spdlog::sinks::stderr_sink_mt::log(msg);
    }
};

LoggingState& state() {
    // A function-local static, so it is created on first use, which lets logging start before the
    // Qt application object exists.
    static LoggingState s;
    return s;
}

fs::path executable_path() {
#ifdef _WIN32
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // A return equal to the buffer size means the path was cut off, so the buffer doubles (260
        // to 520) and the call is retried.
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
#elif defined(__APPLE__)
    uint32_t size = 0;
    // The first call fails on purpose and reports the size the path needs.
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0)
        return {};
    std::error_code ec;
    // Resolves symlinks so that the bin/ parent is the real one. The c_str() conversion drops the
    // trailing NUL, and the raw path is the fallback.
    auto p = fs::canonical(buf.c_str(), ec);
    return ec ? fs::path(buf.c_str()) : p;
#else
    std::error_code ec;
    // Empty on error, which makes installed_view_directory return an empty string.
    return fs::read_symlink("/proc/self/exe", ec);
#endif
}

void remove_sinks(LoggingState& s) {
    auto root = logging::root_sink();
    // The redirection goes first: its reader logs into the sinks.
    s.redirector.reset();
    if (s.console)
        root->remove_sink(s.console);
    if (s.file) {
        // Flushed before removal so that buffered records reach the file.
        s.file->flush();
        root->remove_sink(s.file);
    }
    s.console.reset();
    s.file.reset();
}

}  // namespace

QString default_log_directory() {
#ifdef _WIN32
    // Per-user, not roaming: %LOCALAPPDATA%\Veltrane\Logs.
    QString base = QString::fromLocal8Bit(qgetenv("LOCALAPPDATA"));
    if (base.isEmpty())
        base = QDir::homePath() + "/AppData/Local";
    return QDir::cleanPath(base + "/Veltrane/Logs");
#elif defined(__APPLE__)
    return QDir::cleanPath(QDir::homePath() + "/Library/Logs/Veltrane");
#else
    // XDG: a relative $XDG_CACHE_HOME is invalid and must be ignored.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    // An empty or relative value falls back to ~/.cache.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + "/.cache";
    return QDir::cleanPath(base + "/Veltrane/log");
#endif
}

QString log_directory() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Read under the lock, since setup_logging may change the directory.
    return s.directory.isEmpty() ? default_log_directory() : s.directory;
}

QString log_file_path() {
    return log_directory() + "/" + kLogFileName;
}

bool is_installed_build() {
    // Lower-cased, so "Installed" also matches. Any other value falls through to the layout test.
    QByteArray mode = qgetenv("VELTRANE_RUN_MODE").toLower();
    if (mode == "installed")
        return true;
    if (mode == "development")
        return false;
    const QString dir = installed_view_directory();
    std::error_code ec;
    // Any filesystem error counts as not installed.
    return !dir.isEmpty() && fs::is_directory(fs::path(dir.toStdWString()), ec);
}

QString installed_view_directory() {
    fs::path exe = executable_path();
    if (exe.empty())
        return {};
    // /opt/app/bin/veltrane gives /opt/app/share/veltrane/qml.
    return QString::fromStdWString(
        (exe.parent_path().parent_path() / "share" / "veltrane" / "qml").wstring());
}

void setup_logging(const LoggingOptions& options) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The previous sinks go before anything new is added. If the directory check below throws,
    // none are added back.
    remove_sinks(s);

    QString dir = options.directory.isEmpty() ? default_log_directory() : QDir::cleanPath(options.directory);
    fs::path dirPath = fs::path(dir.toStdWString());
    std::error_code ec;
    fs::create_directories(dirPath, ec);
    // A path that already exists as a file passes create_directories with no error code, so
    // is_directory catches that case, and the message then ends in an empty reason.
    if (ec || !fs::is_directory(dirPath))
        throw Error("Cannot create the log directory " + dir.toStdString() + ": " + ec.message());
    s.directory = dir;

    auto root = logging::root_sink();
    s.file = std::make_shared<RotatingFileSink>(dirPath / kLogFileName);
    s.file->set_level(spdlog::level::trace);
    root->add_sink(s.file);
    // The root passes everything, and filtering is left to each sink.
    root->set_level(spdlog::level::trace);

    bool installed =
        options.mode == RunMode::Installed || (options.mode == RunMode::Auto && is_installed_build());
    if (installed) {
        s.redirector = std::make_unique<StdStreamRedirector>();
    } else {
        s.console = std::make_shared<ConsoleSink>();
        s.console->set_level(spdlog::level::trace);
        root->add_sink(s.console);
    }

    // Installed last, once a sink exists to receive Qt's messages.
    qInstallMessageHandler(qt_message_handler);
    s.handlerInstalled = true;
}

void shutdown_logging() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.handlerInstalled) {
        qInstallMessageHandler(nullptr);
        s.handlerInstalled = false;
    }
    remove_sinks(s);
}

void flush_logs() {
    auto& s = state();
    // No lock: this runs on the way out of a failure, possibly while another
    // thread is inside setup; the pieces are only read.
    if (s.redirector)
        s.redirector->drain();
    logging::root_sink()->flush();
}

void qt_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The logger is fetched once, on the first message.
    static auto logger = logging::get("veltrane");
    spdlog::level::level_enum level = spdlog::level::debug;
    switch (type) {
        case QtInfoMsg:
            level = spdlog::level::info;
            break;
        case QtWarningMsg:
            level = spdlog::level::warn;
            break;
        case QtCriticalMsg:
            level = spdlog::level::err;
            break;
        case QtFatalMsg:
            level = spdlog::level::critical;
            break;
        default:
            level = spdlog::level::debug;
            break;
    }
    // Passed with an explicit length, so the UTF-8 text does not depend on a terminating NUL.
    QByteArray text = message.toUtf8();
    logger->log(level, spdlog::string_view_t(text.constData(), static_cast<std::size_t>(text.size())));
    if (type == QtFatalMsg)
        flush_logs();  // Qt aborts right after
}

}  // namespace veltrane::logging
