// What an export says about its numbers: the comment lines of a single
// export, the JSON of a manifest entry, and file names made from dock names.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <limits>

#include "core/error.h"
#include "docks/audiowidget.h"
#include "docks/dock.h"
#include "docks/export.h"
#include "docks/placeholderwidget.h"
#include "docks/qmltypes.h"
#include "docks/widgetregistry.h"
#include "testdockhost.h"

using namespace veltrane;
using namespace veltrane::docks;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ExportInfoText, CommentLinesAndJsonKeepTheOrderAndSayWhatIsNotANumber) {
    const ExportInfo info{
        {"view", "FFT Spectrum"},
        {"fft_size", 8192},
        {"response_time_s", 0.025},
        {"floor_db", -kInf},
        {"dual", false},
        {"note", "two\nlines, \"quoted\""},
        {"input_channels", QJsonArray{0, 1}},
        {"input_device", QJsonValue::Null},
    };
    EXPECT_EQ(comment_lines(info),
              "# view: FFT Spectrum\n"
              "# fft_size: 8192\n"
              "# response_time_s: 0.025\n"
              "# floor_db: -inf\n"
              "# dual: false\n"
              "# note: two lines, \"quoted\"\n"
              "# input_channels: [0,1]\n"
              "# input_device: \n");

    const QByteArray json = json_object(info);
    EXPECT_EQ(json.left(json.indexOf(',')), "{\n    \"view\": \"FFT Spectrum\"");
    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    EXPECT_EQ(parsed.value("fft_size").toDouble(), 8192);
    EXPECT_TRUE(parsed.value("floor_db").isNull());  // JSON has no infinity
    EXPECT_EQ(parsed.value("note").toString(), "two\nlines, \"quoted\"");
    EXPECT_EQ(parsed.value("input_channels").toArray(), (QJsonArray{0, 1}));
    EXPECT_EQ(json_object({}), "{}");
}

// Names from a settings file become one file name each, short enough for any
// file system whatever their characters (bytes of UTF-8 count, and a
// character is never cut in half).
TEST(SafeFileName, NoSeparatorsNoLeadingDotsAndNoLongerThanTheCap) {
    const QString e_acute = QString::fromUtf8("\xc3\xa9");       // 2 bytes
    const QString note = QString::fromUtf8("\xf0\x9d\x84\x9e");  // 4 bytes, a surrogate pair
    struct Case {
        QString name;
        QString safe;
    } const cases[] = {
        {"Dock 0", "Dock 0"},
        {"../a/b\\c", "_._a_b_c"},
        {"", "_"},
        {QString(300, 'n'), QString(kMaxFileNameBytes, 'n')},
        {e_acute.repeated(150), e_acute.repeated(kMaxFileNameBytes / 2)},
        {"n" + note.repeated(60), "n" + note.repeated(kMaxFileNameBytes / 4 - 1)},
    };
    for (const Case& c : cases) {
        const QString safe = safe_file_name(c.name);
        EXPECT_EQ(safe, c.safe) << c.name.left(20).toStdString();
        EXPECT_LE(safe.toUtf8().size(), kMaxFileNameBytes);
    }
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Files may not grow past 4 KiB while alive: a write beyond fails as on a
// full disk (EFBIG, even for root), at whichever call the file system says.
class FileSizeLimit {
public:
    FileSizeLimit() {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit small{4096, m_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};

// Whatever fails, the file keeps what it held and the message says why as
// the system does; a buffered write that failed only at the end (10 kB) once
// reported success and left 4 KiB of the file.
TEST(WriteFile, AFailureKeepsWhatWasThereAndSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    write_file(path, "old\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions permissions = QFile::permissions(path);
    write_file(path, "new\n");
    EXPECT_EQ(read(path), "new\n");
    EXPECT_EQ(QFile::permissions(path), permissions);

    struct Case {
        QString path;
        int bytes;
        QString message;
    } const cases[] = {
        {path, 10000, "Could not write " + path + ": File too large"},
        {path, 100000, "Could not write " + path + ": File too large"},
        {path + "/x.csv", 10, "Could not write " + path + "/x.csv: Not a directory"},
    };
    for (const Case& c : cases) {
        try {
            const FileSizeLimit limit;
            write_file(c.path, QByteArray(c.bytes, 'x'));
            ADD_FAILURE() << "no error for " << c.bytes << " bytes";
        } catch (const Error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        EXPECT_EQ(read(path), "new\n");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"data.csv"});
    }

    // Written in place, a new file says the same.
    try {
        const FileSizeLimit limit;
        write_new_file(dir.filePath("new.csv"), QByteArray(10000, 'x'));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "File too large");
    }
}

// A view whose data and facts are known.
class ExportingWidget : public AudioWidget {
public:
    explicit ExportingWidget(QObject* parent)
        : AudioWidget(parent), m_model(new PlaceholderViewModel("Exporting", this)) {}
    QObject* view_model() override { return m_model; }
    QString qml_file_name() const override { return "Placeholder.qml"; }
    void set_buffer(audio::AudioBuffer*) override {}
    void saveState(SettingsStore&) override {}
    void restoreState(const SettingsStore&) override {}
    bool exports_data() const override { return true; }
    std::string export_csv() const override { return "frequency_hz,level_db\n0,-inf\n1000,-6.5\n"; }
    ExportInfo export_info() const override {
        return {{"view", "Exporting"}, {"level_reference", "dB FS"}, {"weighting", "A"}};
    }
    void handle_new_data(const Array2D&) override {}
    void canvasUpdate() override {}
    void settings_called(bool) override {}

private:
    PlaceholderViewModel* m_model;
};

class FactsHost : public test::TestDockHost {
public:
    ExportInfo hostExportInfo() override { return {{"program", "Veltrane"}, {"sample_rate_hz", 48000}}; }
};

TEST(DockExport, TheFileStartsWithTheProgramsTheDocksAndTheViewsFacts) {
    registerQmlTypes();
    registerWidgetFactory(1, [](QObject* parent) { return new ExportingWidget(parent); });
    FactsHost host;
    Dock dock(&host, "Bench, left", &host.engine, 1);
    EXPECT_EQ(dock.export_file_text(),
              "# program: Veltrane\n"
              "# sample_rate_hz: 48000\n"
              "# dock: Bench, left\n"
              "# view: Exporting\n"
              "# level_reference: dB FS\n"
              "# weighting: A\n"
              "frequency_hz,level_db\n0,-inf\n1000,-6.5\n");
    // The snapshot's manifest takes the dock's part; the program's facts head it once.
    EXPECT_EQ(dock.export_info().front(), (ExportInfo::value_type{"dock", "Bench, left"}));
    dock.cleanup();
}

}  // namespace
