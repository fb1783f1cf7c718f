#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

namespace veltrane::test {

// Path of a file under artifacts/ in the working directory (the test build
// directory), for screenshots worth keeping; creates the folder.
QString artifact_path(const QString& name);

// The rows of CSV text, header first, each as its cells (quoted cells
// unquoted); a line break inside quotes stays in the cell.
std::vector<std::vector<std::string>> csv_rows(const std::string& text);

// Process id of the loopback sound server started in `rigDir`, or 0.
qint64 loopback_server_pid(const QString& rigDir);

// Points HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at a private temporary
// directory for the whole test process.
void isolate_user_dirs();

// The source tree (for QML files and scripts).
std::string source_dir();

// Collects every log record, formatted like the log file, while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    // Records whose message (the part after "name: ") equals `message`.
    int count(const std::string& message) const;
    bool contains(const std::string& substring) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
};

// Plays a sox-synthesised stereo signal into the loopback sink while alive,
// e.g. LoopbackTone({"sine", "1000", "vol", "0.5"}). `ok()` says whether the
// player started.
class LoopbackTone {
public:
    explicit LoopbackTone(const QStringList& synth, int seconds = 120);
    ~LoopbackTone();
    bool ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    QProcess m_player;
    bool m_ok = false;
};

// A fixture whose QSettings store lives in a fresh temporary directory.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString settingsDir() const { return m_dir->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

}  // namespace veltrane::test

// Readable rectangles and sizes in failure messages.
inline std::ostream& operator<<(std::ostream& os, const QRectF& r) {
    return os << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
}
inline std::ostream& operator<<(std::ostream& os, const QRect& r) {
    return os << QRectF(r);
}
inline std::ostream& operator<<(std::ostream& os, const QSize& s) {
    return os << s.width() << "x" << s.height();
}
