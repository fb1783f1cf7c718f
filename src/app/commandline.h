#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace veltrane::app {

// What the command line asks of a run.
struct CommandLineOptions {
    bool noSplash = false;
    bool profile = false;
    bool kcachegrind = false;
    bool stats = false;
    // Start-up (views loading, first frames) is not what is measured.
    std::chrono::seconds statsWarmup{5};
    QString snapshotDir;
    // An audio file to analyse instead of the live input.
    QString file;
    // Print the audio devices and exit.
    bool listDevices = false;
    // This run's input: a device name, or its number in --list-devices.
    QString device;
    // This run's channel mode: 1 or 2, 0 for the stored one.
    int channels = 0;
    // Another settings file for this run (absolute); empty for the usual one.
    QString configFile;
    bool fullscreen = false;
};

// One option of the table. A new option is a field above and a row in
// command_line_options(); the parser, the help and the errors follow.
struct OptionSpec {
    enum class Value { None, Required, Optional };
    // Options that answer and end the run instead of storing anything.
    enum class Ends { No, WithHelp, WithVersion };

    const char* longName;  // without the leading "--"
    char shortName = 0;    // "-x", or 0 for none
    Value value = Value::None;
    const char* valueName = nullptr;  // shown in the help
    const char* help = nullptr;       // nullptr keeps the option out of the help
    Ends ends = Ends::No;
    // Stores the option; returns the error text for a bad value.
    std::function<std::optional<std::string>(CommandLineOptions&, const std::optional<QString>& value)> apply;
    // For an optional value: whether the argument after the option is its
    // value ("--stats 10") rather than the next argument.
    std::function<bool(const QString&)> takesNext;
};

const std::vector<OptionSpec>& command_line_options();

// A free argument (the file to open), taken in the order of the table.
// More free arguments than rows are refused.
struct ArgumentSpec {
    const char* name;  // shown in the usage line, e.g. "FILE"
    std::function<std::optional<std::string>(CommandLineOptions&, const QString& value)> apply;
};

const std::vector<ArgumentSpec>& command_line_arguments();

struct CommandLine {
    enum class Outcome { Run, Exit };
    Outcome outcome = Outcome::Run;
    int exitCode = 0;
    std::string output;  // for standard output (help, version)
    std::string error;   // one line for standard error
    CommandLineOptions options;
};

enum class Strictness {
    // Every argument must be ours: for what Qt left over.
    Strict,
    // Arguments that are not ours are passed over (they may be Qt's): to
    // learn before the application exists whether the run ends at once.
    Lenient,
};

// Parses `arguments`, the program path first. Strict: an unknown option, a
// stray argument or a bad value ends the run with status 2 and one line of
// error; "--help" and "--version" end it with status 0 and their text.
CommandLine parse_command_line(const QStringList& arguments, Strictness strictness = Strictness::Strict);

std::string command_line_help(const QString& program);

}  // namespace veltrane::app
