/*
 * Checks parse_command_line against a table of argument lists. Each case either runs with options
 * checked by a predicate, or exits with a status and, for usage errors, one exact error line.
 * Separate tests cover the help and version text and lenient parsing, in which options that may
 * belong to Qt are still in the list. The program path is always prepended, so the cases list only
 * what follows it.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QDir>

#include "app/commandline.h"
#include "version.h"

using veltrane::app::CommandLine;
using veltrane::app::CommandLineOptions;
using veltrane::app::parse_command_line;
using veltrane::app::Strictness;

namespace {

// A case with exitCode -1 must give Run with no error. Status 2 is a usage error whose text is
// compared after a "veltrane: " prefix. check is optional and sees only the parsed options.
struct ParseCase {
    const char* name;
    QStringList args;  // after the program path
    int exitCode;      // -1: the program runs
    const char* error = "";
    std::function<bool(const CommandLineOptions&)> check = nullptr;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

}  // namespace

TEST_P(CommandLineParse, GivesTheOptionsOrOneLineAndItsStatus) {
    const ParseCase& c = GetParam();
    // The path is put in front because parse_command_line takes the full argument list, with the
    // program first.
    const CommandLine r = parse_command_line(QStringList{"/usr/bin/veltrane"} + c.args);
    if (c.exitCode < 0) {
        EXPECT_EQ(r.outcome, CommandLine::Outcome::Run) << r.error;
        EXPECT_TRUE(r.error.empty());
        if (c.check) {
            EXPECT_TRUE(c.check(r.options));
        }
        return;
    }
    EXPECT_EQ(r.outcome, CommandLine::Outcome::Exit);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // Only usage errors have their text checked: a single line with nothing on standard output.
    // Help and version, status 0, are checked only for outcome and status here.
    if (c.exitCode == 2) {
        EXPECT_EQ(r.error, std::string("veltrane: ") + c.error);
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        EXPECT_TRUE(r.output.empty());
    }
}

// The last lambda turns each case's name into the test name, so names must be unique and made only
// of letters, digits and underscores. Examples from the table: "--stats" alone gives 5 s, "--stats
// 10" gives 10 s, and "--stats --no-splash" keeps 5 s because the next argument is an option. A
// 20-digit count gets the same range error as 86401, not a separate overflow error.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineParse,
    ::testing::Values(
        ParseCase{"Nothing",
                  {},
                  -1,
                  "",
                  [](const auto& o) {
                      // With no arguments every flag is off and no snapshot folder is set.
                      return !o.noSplash && !o.stats && !o.profile && !o.kcachegrind &&
                             o.snapshotDir.isEmpty();
                  }},
        ParseCase{"Flags",
                  {"--no-splash", "--profile", "--kcachegrind"},
                  -1,
                  "",
                  [](const auto& o) { return o.noSplash && o.profile && o.kcachegrind; }},
        ParseCase{"StatsDefault",
                  {"--stats"},
                  -1,
                  "",
                  [](const auto& o) { return o.stats && o.statsWarmup == std::chrono::seconds(5); }},
        ParseCase{"StatsEquals",
                  {"--stats=10"},
                  -1,
                  "",
                  [](const auto& o) { return o.stats && o.statsWarmup == std::chrono::seconds(10); }},
        ParseCase{"StatsSpace",
                  {"--stats", "10", "--no-splash"},
                  -1,
                  "",
                  [](const auto& o) { return o.stats && o.statsWarmup.count() == 10 && o.noSplash; }},
        ParseCase{
            "StatsZero", {"--stats=0"}, -1, "", [](const auto& o) { return o.statsWarmup.count() == 0; }},
        // The argument after an optional value is its value only when it is one.
        ParseCase{"StatsThenOption",
                  {"--stats", "--no-splash"},
                  -1,
                  "",
                  [](const auto& o) { return o.stats && o.statsWarmup.count() == 5 && o.noSplash; }},
        ParseCase{"SnapshotDirSpace",
                  {"--snapshot-dir", "/tmp/shots"},
                  -1,
                  "",
                  [](const auto& o) { return o.snapshotDir == "/tmp/shots"; }},
        ParseCase{"SnapshotDirEquals",
                  {"--snapshot-dir=/tmp/a b"},
                  -1,
                  "",
                  [](const auto& o) { return o.snapshotDir == "/tmp/a b"; }},
        ParseCase{"RunChoices",
                  {"--list-devices", "--device", "USB Audio: 2", "--channels", "2", "--fullscreen"},
                  -1,
                  "",
                  [](const auto& o) {
                      // A device name with spaces and a colon stays one argument and is kept
                      // exactly as given.
                      return o.listDevices && o.device == "USB Audio: 2" && o.channels == 2 && o.fullscreen;
                  }},
        ParseCase{"DeviceNumberEquals",
                  {"--device=3", "--channels=1"},
                  -1,
                  "",
                  [](const auto& o) { return o.device == "3" && o.channels == 1 && !o.listDevices; }},
        // The file is made absolute here: the program's folder may not stay the same.
        ParseCase{
            "ConfigRelative",
            {"--config", "veltrane-test.conf"},
            -1,
            "",
            [](const auto& o) { return o.configFile == QDir::current().filePath("veltrane-test.conf"); }},
        ParseCase{"DeviceMissing", {"--device"}, 2, "--device needs a value (NAME)"},
        ParseCase{
            "DeviceBlank", {"--device= "}, 2, "--device needs a device name or number (see --list-devices)"},
        ParseCase{"ChannelsThree", {"--channels", "3"}, 2, "--channels takes 1 or 2, not '3'"},
        ParseCase{"ChannelsWord", {"--channels=two"}, 2, "--channels takes 1 or 2, not 'two'"},
        ParseCase{"ChannelsPadded", {"--channels=02"}, 2, "--channels takes 1 or 2, not '02'"},
        ParseCase{"ConfigEmpty", {"--config="}, 2, "--config needs a file"},
        ParseCase{"ConfigFolder", {"--config", "/"}, 2, "--config needs a file, '/' is a folder"},
        ParseCase{"ConfigInMissingFolder",
                  {"--config", "/no/such/folder/v.conf"},
                  2,
                  "--config: the folder of '/no/such/folder/v.conf' does not exist"},
        ParseCase{"FullscreenWithValue", {"--fullscreen=1"}, 2, "--fullscreen takes no value"},
        ParseCase{"Help", {"--help"}, 0}, ParseCase{"HelpShort", {"-h"}, 0},
        ParseCase{"Version", {"--version"}, 0},
        ParseCase{"Misspelt", {"--snapshotdir", "x"}, 2, "unknown option '--snapshotdir' (see --help)"},
        ParseCase{"SingleDash", {"-no-splash"}, 2, "unknown option '-no-splash' (see --help)"},
        ParseCase{"UnknownShort", {"-x"}, 2, "unknown option '-x' (see --help)"},
        ParseCase{"File",
                  {"take 1.wav", "--no-splash"},
                  -1,
                  "",
                  [](const auto& o) { return o.file == "take 1.wav" && o.noSplash; }},
        ParseCase{"FileAfterDoubleDash",
                  {"--", "--no-splash"},
                  -1,
                  "",
                  [](const auto& o) { return o.file == "--no-splash" && !o.noSplash; }},
        ParseCase{"SecondFile", {"a.wav", "b.wav"}, 2, "unexpected argument 'b.wav' (see --help)"},
        ParseCase{"StatsWord",
                  {"--stats=soon"},
                  2,
                  "--stats takes a number of seconds from 0 to 86400, not 'soon'"},
        ParseCase{"StatsNegative",
                  {"--stats=-1"},
                  2,
                  "--stats takes a number of seconds from 0 to 86400, not '-1'"},
        ParseCase{"StatsTooLong",
                  {"--stats=86401"},
                  2,
                  "--stats takes a number of seconds from 0 to 86400, not '86401'"},
        ParseCase{"StatsEmpty", {"--stats="}, 2, "--stats takes a number of seconds from 0 to 86400, not ''"},
        ParseCase{"StatsHuge",
                  {"--stats", "99999999999999999999"},
                  2,
                  "--stats takes a number of seconds from 0 to 86400, not '99999999999999999999'"},
        ParseCase{"SnapshotDirMissing", {"--snapshot-dir"}, 2, "--snapshot-dir needs a value (DIR)"},
        ParseCase{"SnapshotDirEmpty", {"--snapshot-dir="}, 2, "--snapshot-dir needs a folder"},
        ParseCase{"FlagWithValue", {"--no-splash=yes"}, 2, "--no-splash takes no value"},
        // The first fault is the one reported, even before a help request.
        ParseCase{"ErrorBeforeHelp", {"--bogus", "--help"}, 2, "unknown option '--bogus' (see --help)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, HelpListsTheOptionsButNotTheDevelopersOne) {
    const CommandLine help = parse_command_line({"/opt/bin/veltrane", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.error.empty());
    const QString text = QString::fromStdString(help.output);
    // The usage line must start the help output exactly, with options in this order. Below, each
    // option and two of the descriptions must appear.
    EXPECT_TRUE(text.startsWith(
        "usage: veltrane [-h] [--version] [--no-splash] [--profile] [--stats[=SECONDS]] "
        "[--snapshot-dir DIR] [--list-devices] [--device NAME] [--channels 1|2] [--config FILE] "
        "[--fullscreen] [FILE]\n"))
        << help.output;
    for (const char* option :
         {"-h, --help", "--version", "--no-splash", "--profile", "--stats[=SECONDS]", "--snapshot-dir DIR",
          "--list-devices", "--device NAME", "--channels 1|2", "--config FILE", "--fullscreen",
          "Disable the splash screen on startup", "Print data to veltrane.cprof"})
        EXPECT_TRUE(text.contains(option)) << option;
    // --kcachegrind is parsed, as in the Flags case, but must never appear in the help.
    EXPECT_FALSE(text.contains("kcachegrind"));

    const CommandLine version = parse_command_line({"veltrane", "--version"});
    // The version line is the program name, the version constant and a newline.
    EXPECT_EQ(version.output, std::string("Veltrane ") + veltrane::kVersion + "\n");
}

TEST(CommandLine, LenientPassesOverWhatMayBeQtsButKeepsItsOwnFaults) {
    // Before the application exists, Qt's options are still in the list.
    const CommandLine run =
        parse_command_line({"veltrane", "-style", "Fusion", "--stats", "3"}, Strictness::Lenient);
    EXPECT_EQ(run.outcome, CommandLine::Outcome::Run);
    EXPECT_EQ(run.options.statsWarmup.count(), 3);
    EXPECT_EQ(parse_command_line({"veltrane", "-platform", "xcb", "--version"}, Strictness::Lenient).exitCode,
              0);
    EXPECT_EQ(parse_command_line({"veltrane", "-platform", "xcb", "--version"}, Strictness::Lenient).outcome,
              CommandLine::Outcome::Exit);
    // Lenient mode only passes over unknown options. A bad value for one of the program's own
    // options is still a usage error with status 2.
    EXPECT_EQ(parse_command_line({"veltrane", "--stats=x"}, Strictness::Lenient).exitCode, 2);
}
