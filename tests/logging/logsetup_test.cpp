#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <portaudio.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include "audio/librarymessages.h"
#include "common/testutil.h"
#include "core/error.h"
#include "core/log.h"
#include "logging/logsetup.h"

namespace veltrane::logging {
namespace {

std::string read_file(const QString& p) {
    std::ifstream in(p.toStdString(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)) {
        m_old = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvVar() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

class LogSetupTest : public ::testing::Test {
protected:
    void TearDown() override { shutdown_logging(); }
    QTemporaryDir m_dir;
};

TEST_F(LogSetupTest, QtMessagesGoToTheStartupLoggerAtTheirLevel) {
    test::LogCapture capture;
    qInstallMessageHandler(qt_message_handler);
    qDebug("debug text");
    qInfo("info text");
    qWarning("warning text");
    qCritical("critical text");
    qInstallMessageHandler(nullptr);
    // Fatal would abort inside Qt; the handler's part is the mapping.
    qt_message_handler(QtFatalMsg, QMessageLogContext(), "fatal text");
    const char* expected[] = {"DEBUG veltrane: debug text", "INFO veltrane: info text",
                              "WARNING veltrane: warning text", "ERROR veltrane: critical text",
                              "CRITICAL veltrane: fatal text"};
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
}

TEST_F(LogSetupTest, CreatesTheDirectoryAndWritesRecordsToTheFile) {
    QString dir = m_dir.path() + "/nested/deeper";
    setup_logging({RunMode::Development, dir});
    EXPECT_EQ(log_directory(), dir);
    EXPECT_EQ(log_file_path(), dir + "/veltrane.log.txt");
    logging::get("setup.test")->info("Hello {}", 5);
    qWarning("from Qt");
    flush_logs();
    std::string text = read_file(log_file_path());
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"((^|\n)\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} INFO setup\.test: Hello 5\n)")))
        << text;
    EXPECT_NE(text.find(" WARNING veltrane: from Qt\n"), std::string::npos) << text;
    // A second set-up replaces the first rather than doubling every record.
    setup_logging({RunMode::Development, dir});
    logging::get("setup.test")->info("once");
    flush_logs();
    text = read_file(log_file_path());
    EXPECT_EQ(text.find(" once\n"), text.rfind(" once\n"));
}

TEST_F(LogSetupTest, UncreatableDirectoryIsAFailure) {
    QString file = m_dir.path() + "/plain-file";
    std::ofstream(file.toStdString()) << "x";
    EXPECT_THROW(setup_logging({RunMode::Development, file + "/log"}), Error);
}

TEST_F(LogSetupTest, PerUserDirectoryFollowsTheCacheConvention) {
    EnvVar home("HOME", "/home/someone");
    {
        EnvVar cache("XDG_CACHE_HOME", "/var/cache-of-user");
        EXPECT_EQ(default_log_directory(), "/var/cache-of-user/Veltrane/log");
    }
    {
        EnvVar cache("XDG_CACHE_HOME", "relative/is/ignored");
        EXPECT_EQ(default_log_directory(), "/home/someone/.cache/Veltrane/log");
    }
    {
        EnvVar cache("XDG_CACHE_HOME", nullptr);
        EXPECT_EQ(default_log_directory(), "/home/someone/.cache/Veltrane/log");
    }
}

TEST_F(LogSetupTest, RunModeOverrideWinsOverTheLayout) {
    {
        EnvVar mode("VELTRANE_RUN_MODE", "installed");
        EXPECT_TRUE(is_installed_build());
    }
    {
        EnvVar mode("VELTRANE_RUN_MODE", "development");
        EXPECT_FALSE(is_installed_build());
    }
    // The test binary runs from the build tree: no share/veltrane/qml beside it.
    EnvVar mode("VELTRANE_RUN_MODE", nullptr);
    EXPECT_FALSE(is_installed_build());
}

// Installed builds send whatever reaches descriptors 1 and 2 into the log.
TEST_F(LogSetupTest, InstalledBuildRedirectsStandardStreamsIntoTheLog) {
    setup_logging({RunMode::Installed, m_dir.path()});
    std::printf("from printf\n");
    std::cout << "from cout\n" << std::flush;
    std::fprintf(stderr, "a\nb\n");
    std::cerr << "cerr line\n\nafter blank\n";
    const char raw[] = "written to fd 2\n";
    (void)!::write(2, raw, sizeof raw - 1);
    std::fprintf(stderr, "partial without newline");
    flush_logs();
    shutdown_logging();

    std::string text = read_file(m_dir.path() + "/veltrane.log.txt");
    for (const char* record :
         {" INFO STDOUT: from printf\n", " INFO STDOUT: from cout\n", " ERROR STDERR: a\n",
          " ERROR STDERR: b\n", " ERROR STDERR: cerr line\n", " ERROR STDERR: \n",
          " ERROR STDERR: after blank\n", " ERROR STDERR: written to fd 2\n",
          " ERROR STDERR: partial without newline\n"})
        EXPECT_NE(text.find(record), std::string::npos) << record << "\n" << text;
    EXPECT_LT(text.find("STDERR: a\n"), text.find("STDERR: b\n"));

    // Restored: writing now no longer reaches the log.
    std::fprintf(stderr, "after restore\n");
    EXPECT_EQ(read_file(m_dir.path() + "/veltrane.log.txt").find("after restore"), std::string::npos);
}

// While the sound server is away the devices are listed again and again, and
// every listing makes the audio libraries print their probe messages anew.
// The error that says what happened must outlive a long outage.
TEST_F(LogSetupTest, RepeatedDeviceListingsKeepTheErrorInTheLog) {
    // Installed: whatever the libraries print themselves reaches the log too.
    setup_logging({RunMode::Installed, m_dir.path()});
    audio::route_library_messages();
    auto list = [] {
        if (Pa_Initialize() == paNoError)
            Pa_Terminate();
    };
    list();
    logging::get("audiobackend")->error("Input lost: the test's device");
    std::vector<std::string> records;
    {
        test::LogCapture capture;
        // Each listing printed about 12 kB here: these would fill the five
        // backups and the live file.
        for (int i = 0; i < 60; ++i)
            list();
        flush_logs();
        records = capture.lines();
    }
    // Failures are reported on standard output: restore it first.
    shutdown_logging();
    EXPECT_TRUE(records.empty()) << records.size() << " records, the first " << records.front();
    EXPECT_NE(read_file(log_file_path()).find(" ERROR audiobackend: Input lost: the test's device\n"),
              std::string::npos);

    // Texts that differ every time stop at a cap.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    void* handler = alsa ? dlsym(alsa, "snd_lib_error") : nullptr;
    if (!handler)
        GTEST_SKIP() << "no ALSA library";
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    const AlsaHandler report = *static_cast<AlsaHandler*>(handler);
    test::LogCapture capture;
    for (std::size_t i = 0; i <= audio::kMaxLibraryMessages; ++i)
        report("test.c", 1, "probe", 0, "attempt %zu", i);
    const auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), audio::kMaxLibraryMessages + 1);
    EXPECT_NE(
        lines.back().find("DEBUG audiobackend.libraries: No further messages of the audio libraries are "
                          "logged in this run"),
        std::string::npos)
        << lines.back();
    EXPECT_NE(lines.front().find("DEBUG audiobackend.libraries: ALSA lib test.c:1:(probe) attempt 0"),
              std::string::npos)
        << lines.front();
}

}  // namespace
}  // namespace veltrane::logging
