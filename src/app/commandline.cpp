/*
 * Defines the command-line interface as a table of option entries. Each entry has a spelling, a
 * value kind, help text, an end-of-run kind, and an apply callback that writes into
 * CommandLineOptions; one positional FILE argument sits beside them. parse_command_line walks the
 * arguments once, matches each one against the table, collects its value, and either calls apply
 * or records a help or version request. The first error returns an Exit outcome with code 2 and a
 * message prefixed by the program's base name. command_line_help renders the usage line and
 * aligned descriptions from the same table, skipping entries with no help text.
 */
#include "app/commandline.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "version.h"

namespace veltrane::app {

namespace {

using Value = OptionSpec::Value;
using Ends = OptionSpec::Ends;

// The largest --stats warm-up: one day, 24 × 60 × 60 seconds.
constexpr long kMaxStatsWarmup = 86400;

// True only for non-empty text made entirely of digits. It also serves as --stats' takesNext, so
// "--stats 10" consumes "10", while "--stats song.wav" leaves the file as the positional argument.
bool all_digits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

std::string quoted(const QString& text) {
    return "'" + text.toStdString() + "'";
}

}  // namespace

const std::vector<OptionSpec>& command_line_options() {
    // Each entry holds, in order: long name, short letter (0 for none), value kind, value name,
    // help text (null hides the option from help), end-of-run kind, apply, and takesNext. Help and
    // version have an empty apply, which is never called because the parser skips apply for any
    // option that ends the run.
    static const std::vector<OptionSpec> options{
        {"help", 'h', Value::None, nullptr, "show this help message and exit", Ends::WithHelp, {}, {}},
        {"version", 0, Value::None, nullptr, "print the version and exit", Ends::WithVersion, {}, {}},
        {"no-splash",
         0,
         Value::None,
         nullptr,
         "Disable the splash screen on startup",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>&) -> std::optional<std::string> {
             o.noSplash = true;
             return std::nullopt;
         },
         {}},
        {"profile",
         0,
         Value::None,
         nullptr,
         "Print data to veltrane.cprof",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>&) -> std::optional<std::string> {
             o.profile = true;
             return std::nullopt;
         },
         {}},
        // A developer's option, deliberately not in the help.
        {"kcachegrind",
         0,
         Value::None,
         nullptr,
         nullptr,
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>&) -> std::optional<std::string> {
             o.kcachegrind = true;
             return std::nullopt;
         },
         {}},
        {"stats", 0, Value::Optional, "SECONDS",
         "Log the display's cost per tick and frame rate at exit,\n"
         "counted from SECONDS after the start (default 5)",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>& value) -> std::optional<std::string> {
             o.stats = true;
             if (!value)
                 return std::nullopt;
             bool ok = false;
             const long seconds = value->toLong(&ok);
             // toLong alone accepts signs and surrounding spaces, so all_digits rejects those, and
             // ok catches digit strings too long for long. For example, "--stats=90000" exceeds
             // the limit, "--stats=-1" fails all_digits, and "--stats=" fails as empty text.
             if (!all_digits(*value) || !ok || seconds > kMaxStatsWarmup)
                 return "--stats takes a number of seconds from 0 to " + std::to_string(kMaxStatsWarmup) +
                        ", not " + quoted(*value);
             o.statsWarmup = std::chrono::seconds(seconds);
             return std::nullopt;
         },
         all_digits},
        {"snapshot-dir",
         0,
         Value::Required,
         "DIR",
         "Write snapshots (Ctrl+Shift+S) under DIR",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>& value) -> std::optional<std::string> {
             // An empty value comes from "--snapshot-dir=".
             if (!value || value->isEmpty())
                 return "--snapshot-dir needs a folder";
             o.snapshotDir = *value;
             return std::nullopt;
         },
         {}},
        {"list-devices",
         0,
         Value::None,
         nullptr,
         "List the audio input and output devices and exit",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>&) -> std::optional<std::string> {
             o.listDevices = true;
             return std::nullopt;
         },
         {}},
        {"device",
         0,
         Value::Required,
         "NAME",
         "Capture from this input device in this run: its name\n"
         "or its number in --list-devices",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>& value) -> std::optional<std::string> {
             // Whitespace-only names are refused, but the name is stored untrimmed.
             if (!value || value->trimmed().isEmpty())
                 return "--device needs a device name or number (see --list-devices)";
             o.device = *value;
             return std::nullopt;
         },
         {}},
        {"channels",
         0,
         Value::Required,
         "1|2",
         "Capture one channel or two in this run",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>& value) -> std::optional<std::string> {
             // Only the exact texts "1" and "2" pass; "01" or " 2" are rejected with the value
             // quoted.
             if (value != QLatin1String("1") && value != QLatin1String("2"))
                 return "--channels takes 1 or 2, not " + quoted(value.value_or(QString()));
             o.channels = value->toInt();
             return std::nullopt;
         },
         {}},
        {"config",
         0,
         Value::Required,
         "FILE",
         "Read and save the settings in FILE (created if missing)",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>& value) -> std::optional<std::string> {
             if (!value || value->isEmpty())
                 return "--config needs a file";
             const QFileInfo file(*value);
             // The path is resolved against the current folder at parse time and stored absolute
             // and cleaned. A missing file is accepted, but a missing folder is not.
             if (file.isDir())
                 return "--config needs a file, " + quoted(*value) + " is a folder";
             if (!file.absoluteDir().exists())
                 return "--config: the folder of " + quoted(*value) + " does not exist";
             o.configFile = QDir::cleanPath(file.absoluteFilePath());
             return std::nullopt;
         },
         {}},
        {"fullscreen",
         0,
         Value::None,
         nullptr,
         "Start in full screen (F11 leaves it)",
         Ends::No,
         [](CommandLineOptions& o, const std::optional<QString>&) -> std::optional<std::string> {
             o.fullscreen = true;
             return std::nullopt;
         },
         {}},
    };
    return options;
}

const std::vector<ArgumentSpec>& command_line_arguments() {
    // One positional slot; in strict mode a second positional argument is an error.
    static const std::vector<ArgumentSpec> arguments{
        {"FILE",
         [](CommandLineOptions& o, const QString& value) -> std::optional<std::string> {
             o.file = value;
             return std::nullopt;
         }},
    };
    return arguments;
}

std::string command_line_help(const QString& program) {
    const auto& options = command_line_options();
    const auto spelling = [](const OptionSpec& o) {
        // For example "-h, --help", "--device NAME" and "--stats[=SECONDS]".
        std::string s = o.shortName ? std::string("-") + o.shortName + ", --" : std::string("--");
        s += o.longName;
        if (o.value == Value::Required)
            s += std::string(" ") + o.valueName;
        else if (o.value == Value::Optional)
            s += std::string("[=") + o.valueName + "]";
        return s;
    };

    std::string usage = "usage: " + QFileInfo(program).fileName().toStdString();
    for (const OptionSpec& o : options) {
        if (!o.help)
            continue;
        usage += " [";
        // The usage line prefers the short form, giving for example "usage: prog [-h] [--version]
        // … [--stats[=SECONDS]] … [FILE]".
        usage += o.shortName ? std::string("-") + o.shortName : spelling(o);
        usage += "]";
    }
    for (const ArgumentSpec& a : command_line_arguments())
        usage += std::string(" [") + a.name + "]";

    // Descriptions start at column 15, and the +2 keeps at least two spaces before them. "  -h,
    // --help" (12 characters) gets 3 spaces of padding. "  --no-splash" (13) gets 2. "
    // --stats[=SECONDS]" (19) is too wide, so its description starts on the next line, indented
    // 15.
    constexpr std::size_t kColumn = 15;
    std::string text = usage + "\n\nVeltrane, real-time audio analysis\n\noptional arguments:\n";
    for (const OptionSpec& o : options) {
        if (!o.help)
            continue;
        const std::string name = "  " + spelling(o);
        text += name;
        if (name.size() + 2 > kColumn)
            text += "\n" + std::string(kColumn, ' ');
        else
            text += std::string(kColumn - name.size(), ' ');
        // Each newline in a help text is followed by indentation to the description column.
        for (const char* c = o.help; *c; ++c) {
            text += *c;
            if (*c == '\n')
                text += std::string(kColumn, ' ');
        }
        text += "\n";
    }
    text += "\nQt's own options (for example -style Fusion, -platform xcb) are accepted too.\n";
    return text;
}

CommandLine parse_command_line(const QStringList& arguments, Strictness strictness) {
    const QString program = arguments.isEmpty() ? QStringLiteral("veltrane") : arguments.front();
    const bool strict = strictness == Strictness::Strict;
    CommandLine result;
    // Marks the result as Exit with code 2, leaving options already applied in place, and returns
    // a copy.
    const auto fail = [&](const std::string& message) {
        result.outcome = CommandLine::Outcome::Exit;
        result.exitCode = 2;
        result.error = QFileInfo(program).fileName().toStdString() + ": " + message;
        return result;
    };

    const auto& options = command_line_options();
    const auto& free = command_line_arguments();
    std::size_t freeTaken = 0;
    Ends ends = Ends::No;
    bool optionsEnded = false;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Only the first "--" ends options; any later "--" is taken as a positional argument.
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Positional: anything after "--", anything not starting with '-', or a lone "-". In
        // lenient mode these are skipped, as are unknown options below.
        if (optionsEnded || !arg.startsWith('-') || arg.size() == 1) {
            if (!strict)
                continue;
            if (freeTaken >= free.size())
                return fail("unexpected argument " + quoted(arg) + " (see --help)");
            if (auto error = free[freeTaken++].apply(result.options, arg))
                return fail(*error);
            continue;
        }

        const OptionSpec* option = nullptr;
        std::optional<QString> value;
        // Splits at the first '=', so "--config=a=b" gives name config and value "a=b".
        if (arg.startsWith(QLatin1String("--"))) {
            const QString body = arg.mid(2);
            const int eq = body.indexOf('=');
            const QString name = eq < 0 ? body : body.left(eq);
            if (eq >= 0)
                value = body.mid(eq + 1);
            for (const OptionSpec& o : options)
                if (name == QLatin1String(o.longName))
                    option = &o;
        } else if (arg.size() == 2) {
            for (const OptionSpec& o : options)
                if (o.shortName && arg[1] == QLatin1Char(o.shortName))
                    option = &o;
        }
        if (!option) {
            if (strict)
                return fail("unknown option " + quoted(arg) + " (see --help)");
            continue;
        }

        const std::string dashed = std::string("--") + option->longName;
        switch (option->value) {
            case Value::None:
                // "--help=x" or "--fullscreen=1" fail here.
                if (value)
                    return fail(dashed + " takes no value");
                break;
            case Value::Required:
                if (!value) {
                    // The next argument is taken even if it starts with '-', so "--config --help"
                    // reads "--help" as the file name.
                    if (i + 1 >= arguments.size())
                        return fail(dashed + " needs a value (" + option->valueName + ")");
                    value = arguments[++i];
                }
                break;
            case Value::Optional:
                // With no "=", an optional value takes the next argument only when the option's
                // predicate accepts it.
                if (!value && i + 1 < arguments.size() && option->takesNext &&
                    option->takesNext(arguments[i + 1]))
                    value = arguments[++i];
                break;
        }
        // Help and version do not stop the parse, so "--help --bogus" still fails in strict mode.
        // Help wins over version in either order.
        if (option->ends != Ends::No) {
            // Help is the fuller answer when both are asked for.
            if (ends != Ends::WithHelp)
                ends = option->ends;
            continue;
        }
        if (auto error = option->apply(result.options, value))
            return fail(*error);
    }

    // The help or version text goes into output; any options applied along the way stay in the
    // result.
    if (ends == Ends::WithHelp) {
        result.outcome = CommandLine::Outcome::Exit;
        result.output = command_line_help(program);
    } else if (ends == Ends::WithVersion) {
        result.outcome = CommandLine::Outcome::Exit;
        result.output = std::string("Veltrane ") + kVersion + "\n";
    }
    return result;
}

}  // namespace veltrane::app
