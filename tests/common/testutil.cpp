/*
 * Helpers shared by the tests: separate user directories, a loopback tone player, a log capture
 * sink, a settings fixture, artifact paths, a small CSV reader and a pid file reader. LogCapture
 * attaches its sink to the root log sink for as long as it lives, and tests read the collected
 * lines through it. isolate_user_dirs is meant to run once at startup, before the application
 * object exists.
 */
#include "testutil.h"

#include <cstdlib>
#include <utility>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "core/log.h"
#include "version.h"

namespace veltrane::test {

void isolate_user_dirs() {
    // Static, so the directory lasts for the whole process and is removed at exit.
    static QTemporaryDir home;
    QDir(home.path()).mkpath(".config");
    QDir(home.path()).mkpath(".cache");
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit().constData(), 1);
    // QSettings user scope goes to the same temporary folder, independent of when Qt reads the
    // environment.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/.config");
}

LoopbackTone::LoopbackTone(const QStringList& synth, int seconds) {
    const QString wav = m_dir.filePath("tone.wav");
    // sox writes a 48 kHz, 2-channel, 16-bit file from no input (-n), using the synth effect for
    // `seconds`. The caller's synth arguments are appended at the end.
    const QStringList args =
        QStringList{
            "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", QString::number(seconds)} +
        synth;
    // If sox fails, no player is started and ok() stays false.
    if (QProcess::execute("sox", args) != 0)
        return;
    // The sink name comes from the environment. ok() reports only whether paplay started, not
    // whether it plays.
    m_player.start("paplay", {"-d", qEnvironmentVariable("VELTRANE_LOOPBACK_SINK"), wav});
    m_ok = m_player.waitForStarted();
}

LoopbackTone::~LoopbackTone() {
    m_player.kill();
    // Waiting after kill reaps the process before the temporary file directory is removed.
    m_player.waitForFinished();
}

// The environment variable takes precedence over the built-in path.
std::string source_dir() {
    if (const char* s = std::getenv("VELTRANE_SOURCE_DIR"))
        return s;
    return kSourceDir;
}

// base_sink<std::mutex> holds mutex_ while sink_it_ runs. lines() and clear() take the same lock
// because logging may come from other threads.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Uses the log file's formatter, so captured lines match the file.
    Sink() { set_formatter_(logging::make_formatter()); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return m_lines;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        m_lines.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        // Drops the trailing line end the formatter adds, so lines compare as plain text.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        m_lines.push_back(std::move(line));
    }
    void flush_() override {}

private:
    std::vector<std::string> m_lines;
};

// Attached on construction and removed in the destructor, so records are collected only while the
// capture lives.
LogCapture::LogCapture() : m_sink(std::make_shared<Sink>()) {
    logging::root_sink()->add_sink(m_sink);
}
LogCapture::~LogCapture() {
    logging::root_sink()->remove_sink(m_sink);
}
std::vector<std::string> LogCapture::lines() const {
    return m_sink->lines();
}
void LogCapture::clear() {
    m_sink->clear();
}

// Compares the text after the first ": " of each line with `message`. For "a: b: c" that is "b:
// c".
int LogCapture::count(const std::string& message) const {
    int n = 0;
    for (const auto& line : lines()) {
        auto pos = line.find(": ");
        if (pos != std::string::npos && line.substr(pos + 2) == message)
            ++n;
    }
    return n;
}

bool LogCapture::contains(const std::string& substring) const {
    for (const auto& line : lines())
        if (line.find(substring) != std::string::npos)
            return true;
    return false;
}

void SettingsFixture::SetUp() {
    // Each test gets a new directory, so earlier settings never leak into it.
    m_dir = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
}

void SettingsFixture::TearDown() {
    m_dir.reset();
}

QString artifact_path(const QString& name) {
    const QString dir = QDir::current().filePath("artifacts");
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Reads character by character, switching between quoted and unquoted cells. Inside quotes, a
// doubled quote is one quote, and commas and line breaks are kept.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                cell += text[++i];
            else if (c == '"')
                quoted = false;
            else
                cell += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // std::exchange stores the cell and empties it for the next one.
            row.push_back(std::exchange(cell, {}));
        } else if (c == '\n') {
            row.push_back(std::exchange(cell, {}));
            rows.push_back(std::exchange(row, {}));
        } else {
            cell += c;
        }
    }
    // A last line without a trailing newline still becomes a row. Text ending in a newline adds no
    // empty row, and empty text gives no rows.
    if (!cell.empty() || !row.empty()) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

qint64 loopback_server_pid(const QString& rigDir) {
    QFile f(rigDir + "/loopback.pid");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A missing file gives 0, and so does text that is not a number, since toLongLong returns 0
    // then.
    return QString::fromUtf8(f.readAll()).trimmed().toLongLong();
}

}  // namespace veltrane::test
