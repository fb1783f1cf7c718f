#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

namespace veltrane::logging {

// Where the program runs from decides where its output goes.
enum class RunMode {
    Auto,         // installed when a share/veltrane/qml lies beside the executable's bin/
    Development,  // log file plus the console (standard error)
    Installed,    // log file; standard output and error are redirected into the log
};

struct LoggingOptions {
    RunMode mode = RunMode::Auto;
    // Empty: the per-user log directory. Tests point this elsewhere.
    QString directory;
};

// Start-up step 2: creates the log directory, adds the rotating log file,
// then either the console or the redirection of standard output and error,
// and installs qt_message_handler. Calling it again replaces the previous
// set-up. Throws veltrane::Error when the directory cannot be created.
// Works before the Qt application object exists.
void setup_logging(const LoggingOptions& options = {});

// Undoes setup_logging: restores standard output and error, removes the
// sinks, restores Qt's default message handler. Call at the very end of main.
void shutdown_logging();

// Puts every record so far into the file, including text written to the
// redirected standard streams that the reader has not logged yet.
void flush_logs();

// The per-user log directory for an application named "Veltrane", by the
// platform's conventions (Linux: $XDG_CACHE_HOME/Veltrane/log, defaulting to
// ~/.cache/Veltrane/log).
QString default_log_directory();

// The directory and file in use (after setup_logging; the defaults before).
QString log_directory();
QString log_file_path();
inline constexpr const char* kLogFileName = "veltrane.log.txt";

// RunMode::Auto resolved: the environment variable VELTRANE_RUN_MODE
// ("installed" or "development") wins, then the installed layout test.
bool is_installed_build();

// share/veltrane/qml beside the executable's bin/ (whether it exists or not);
// works before the Qt application object exists.
QString installed_view_directory();

// Qt's messages into the start-up component's logger ("veltrane").
void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace veltrane::logging
