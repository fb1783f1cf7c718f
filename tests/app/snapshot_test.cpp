/*
 * Tests how snapshots are written to disk. write_snapshot puts each snapshot in its own dated
 * folder under a parent folder. It turns a bad file name into a plain one and numbers a second
 * snapshot taken in the same second. On failure it removes everything it wrote and throws an Error
 * that names the file, the folder and the system's reason. The content form of write_snapshot uses
 * snapshot_file_bases to give every dock file names of its own, and records each view in
 * snapshot.json. The last tests check the program facts for export and how the snapshot folder
 * setting is read back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <limits>

#include "app/snapshot.h"
#include "audio/audiobackend.h"
#include "core/error.h"
#include "docks/export.h"
#include "testutil.h"
#include "version.h"

using veltrane::app::SnapshotFile;
using veltrane::app::write_snapshot;

namespace {

// Every test builds its folder name from this one time, so the expected name is always "Veltrane
// 2026-12-15 09-05-07", with hyphens between the parts of the time.
const QDateTime kWhen(QDate(2026, 12, 15), QTime(9, 5, 7));
// Used as a dock's floor_db; JSON has no infinity, and the manifest check below expects null in
// its place.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A missing or unreadable file reads as empty, so a comparison fails instead of throwing.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Snapshot, WritesOneFolderPerSnapshotWithEveryFile) {
    QTemporaryDir home;
    // Neither folder exists yet, so write_snapshot must create the whole chain of parent folders.
    const QString parent = home.filePath("Pictures/Veltrane");  // created on the way
    const std::vector<SnapshotFile> files{{"levels.csv", "channel,rms_db,peak_db\n"},
                                          {"Dock 0.png", "png"},
                                          {"../escape.csv", "x"}};  // a name from a hand-edited file
    const QString first = write_snapshot(parent, kWhen, files);
    EXPECT_EQ(first, parent + "/Veltrane 2026-12-15 09-05-07");
    QDir dir(first);
    // The name "../escape.csv" has to become "_._escape.csv", a plain file inside the folder,
    // never a path that leaves it.
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              QStringList({"Dock 0.png", "_._escape.csv", "levels.csv"}));
    QFile levels(dir.filePath("levels.csv"));
    ASSERT_TRUE(levels.open(QIODevice::ReadOnly));
    EXPECT_EQ(levels.readAll(), "channel,rms_db,peak_db\n");

    // The same second again: a second folder, and no hidden leftovers.
    EXPECT_EQ(write_snapshot(parent, kWhen, files), parent + "/Veltrane 2026-12-15 09-05-07 (2)");
    // Hidden entries are counted too, so a temporary file left behind would make this more than
    // the two folders.
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

// Works as root too (CI): a file where the folder should be, a full device,
// and a writer that fails after other files were written.
TEST(Snapshot, AFailureLeavesNothingAndNamesTheFileTheFolderAndTheSystemsReason) {
    QTemporaryDir home;
    // An empty file named "blocked" makes "blocked/Veltrane" fail with "Not a directory". File
    // permissions play no part in this, so the case still fails when the tests run as root.
    QFile blocker(home.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::vector<SnapshotFile> files{{"levels.csv", "x"}, {"Dock 0.png", "y"}, {"Dock 0.csv", "z"}};
    // Each writer made here throws for one named file and passes the rest to the real writer.
    // Files listed before that name are already on disk when it fails, so the test shows that
    // cleanup removes them.
    auto full_at = [](const QString& name) {
        return [name](const QString& path, const QByteArray& data) {
            if (path.endsWith("/" + name))
                throw veltrane::Error("No space left on device");
            veltrane::docks::write_new_file(path, data);
        };
    };
    struct Case {
        QString parent;
        std::vector<SnapshotFile> files;
        veltrane::app::FileWriter writer;
        QString message;
    } const cases[] = {
        {home.filePath("blocked/Veltrane"), files, veltrane::docks::write_new_file,
         "Could not write a snapshot into " + home.filePath("blocked/Veltrane") + ": Not a directory"},
        {home.filePath("Veltrane"), files, full_at("Dock 0.png"),
         "Could not write Dock 0.png of a snapshot into " + home.filePath("Veltrane") +
             ": No space left on device"},
        // Two names one file system may take for one file.
        {home.filePath("Veltrane"),
         {{"a.csv", "1"}, {"A.csv", "2"}},
         veltrane::docks::write_new_file,
         "Could not write A.csv of a snapshot into " + home.filePath("Veltrane") +
             ": two files of that name"},
    };
    // Every case must throw with exactly its message and leave the parent folder empty. For the
    // blocked case the folder cannot exist, and QDir then lists nothing.
    for (const Case& c : cases) {
        try {
            write_snapshot(c.parent, kWhen, c.files, c.writer);
            ADD_FAILURE() << "no error for " << c.message.toStdString();
        } catch (const veltrane::Error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        EXPECT_TRUE(
            QDir(c.parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << c.parent.toStdString();
    }

    // The real writer passes on the system's reason.
    try {
        // Opening /dev/full works, but writing to it fails. The message must be the system's text
        // alone, with no path added.
        veltrane::docks::write_new_file("/dev/full", QByteArray(100000, 'x'));
        ADD_FAILURE() << "/dev/full took the data";
    } catch (const veltrane::Error& e) {
        EXPECT_STREQ(e.what(), "No space left on device");
    }
}

// Dock names from a settings file: none may overwrite the program's own
// files or another dock's, whatever the case or the separators, and none
// may be too long for a file name.
TEST(Snapshot, EveryDockGetsFilesOfItsOwn) {
    using veltrane::app::snapshot_file_bases;
    // 300 ASCII characters is more than the cap, and with ASCII the number of characters equals
    // the number of bytes.
    const QString long_name(300, 'n');
    const QString capped(veltrane::docks::kMaxFileNameBytes, 'n');
    // "levels", "Window" and "snapshot" clash, ignoring case, with the program's own levels.csv,
    // window.png and snapshot.json, so they get " (2)". The second "Dock 0" gets " (2)", and "dock
    // 0" gets " (3)" because it differs only in case. "a/b" and "a\\b" both become "a_b" and are
    // numbered after it. Both long names are cut to the cap, and the second gets " (2)".
    EXPECT_EQ(snapshot_file_bases({"Dock 0", "levels", "Window", "snapshot", "Dock 0", "dock 0", "a/b",
                                   "a\\b", "a_b", long_name, long_name + "x"}),
              (QStringList{"Dock 0", "levels (2)", "Window (2)", "snapshot (2)", "Dock 0 (2)", "dock 0 (3)",
                           "a_b", "a_b (2)", "a_b (3)", capped, capped + " (2)"}));

    veltrane::app::SnapshotContent content;
    QTemporaryDir home;
    content.parent = home.path();
    content.when = kWhen;
    content.program = {{"program", "Veltrane"}, {"sample_rate_hz", 48000}};
    content.levels_info = {{"view", "Level meters"}, {"level_reference", "dB FS"}};
    content.levels_csv = "channel,rms_db,peak_db\n1,-inf,-inf\n";
    QImage window(64, 48, QImage::Format_RGB32);
    window.fill(Qt::darkGray);
    content.window = window;
    // These names clash with the program's files and with each other, so only the unique bases
    // keep their files apart.
    const QStringList names{"levels", "window", "Dock 0", "dock 0", long_name};
    for (int i = 0; i < names.size(); ++i) {
        // Dock i gets a picture 10 + i wide, so each png shows which dock it came from.
        QImage image(10 + i, 10, QImage::Format_RGB32);
        image.fill(Qt::white);
        content.docks.push_back({names[i],
                                 {{"dock", names[i]}, {"view", "Scope"}, {"floor_db", -kInf}},
                                 QByteArray::number(i),
                                 image});
    }
    const QDir folder(veltrane::app::write_snapshot(content));
    EXPECT_EQ(folder.dirName(), "Veltrane 2026-12-15 09-05-07");
    EXPECT_EQ(QImage(folder.filePath("window.png")).size(), QSize(64, 48));
    EXPECT_EQ(read(folder.filePath("levels.csv")), content.levels_csv);

    QJsonParseError error;
    const QJsonObject manifest =
        QJsonDocument::fromJson(read(folder.filePath("snapshot.json")), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(manifest.value("program").toString(), "Veltrane");
    const QJsonArray views = manifest.value("views").toArray();
    // The views list levels first, then each dock in order, then the window last.
    ASSERT_EQ(views.size(), names.size() + 2);
    EXPECT_EQ(views[0].toObject().value("csv").toString(), "levels.csv");
    EXPECT_EQ(views[0].toObject().value("level_reference").toString(), "dB FS");
    EXPECT_EQ(views.last().toObject().value("png").toString(), "window.png");
    QSet<QString> used;
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject view = views[i + 1].toObject();
        EXPECT_EQ(view.value("dock").toString(), names[i]);
        EXPECT_TRUE(view.value("floor_db").isNull());
        const QString csv = view.value("csv").toString();
        const QString png = view.value("png").toString();
        EXPECT_EQ(read(folder.filePath(csv)), QByteArray::number(i));
        EXPECT_EQ(QImage(folder.filePath(png)).size(), QSize(10 + i, 10));
        // Names are compared after case folding, because a file system that ignores case would
        // treat "Dock 0.csv" and "dock 0.csv" as one file.
        EXPECT_FALSE(used.contains(csv.toCaseFolded()));
        used << csv.toCaseFolded() << png.toCaseFolded();
    }
    // Two files for each dock, plus levels.csv, window.png and snapshot.json.
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 2 * names.size() + 3);
}

TEST(Snapshot, ProgramFactsNameTheInputAsItIsUsed) {
    // A detached backend starts with no device, which the first checks expect to show as null.
    veltrane::audio::AudioBackend backend(veltrane::audio::AudioBackend::Mode::Detached);
    // An offset of 3600 seconds must show as "+01:00" in the exported time.
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 5, 7), Qt::OffsetFromUTC, 3600);
    auto facts = [&] {
        QJsonObject object;
        for (const auto& [key, value] : veltrane::app::program_export_info(backend, when))
            object.insert(key, value);
        return object;
    };
    QJsonObject info = facts();
    EXPECT_EQ(info.value("time").toString(), "2026-12-15T09:05:07+01:00");
    EXPECT_EQ(info.value("sample_rate_hz").toDouble(), 48000);
    EXPECT_EQ(info.value("version").toString(), veltrane::kVersion);
    EXPECT_TRUE(info.value("input_device").isNull());

    veltrane::audio::DeviceRecord device;
    device.name = "pulse";
    device.hostapi_name = "ALSA";
    device.max_input_channels = 32;
    backend.device = device;
    // In single-channel mode only first_channel is reported; second_channel shows up only after
    // set_duo_input.
    backend.first_channel = 4;
    backend.second_channel = 7;
    info = facts();
    EXPECT_EQ(info.value("input_device").toString(), "pulse");
    EXPECT_EQ(info.value("input_host_api").toString(), "ALSA");
    EXPECT_EQ(info.value("input_device_channels").toDouble(), 32);
    EXPECT_EQ(info.value("channel_mode").toString(), "single channel");
    EXPECT_EQ(info.value("input_channels").toArray(), QJsonArray{4});
    backend.set_duo_input();
    info = facts();
    EXPECT_EQ(info.value("channel_mode").toString(), "two channels");
    EXPECT_EQ(info.value("input_channels").toArray(), (QJsonArray{4, 7}));
}

class SnapshotFolderSetting : public veltrane::test::SettingsFixture {};

// A hand-edited file gives the default for anything but an absolute path.
TEST_F(SnapshotFolderSetting, StoredAbsolutePathsOnly) {
    using veltrane::app::default_snapshot_folder;
    using veltrane::app::stored_snapshot_folder;
    // With nothing stored, the default folder is read back.
    EXPECT_EQ(stored_snapshot_folder(), default_snapshot_folder());
    EXPECT_TRUE(default_snapshot_folder().endsWith("/Veltrane"));
    struct Case {
        QVariant stored;
        QString read;
    } const cases[] = {
        {"/data/shots/", "/data/shots"},      {"/data/./shots", "/data/shots"},
        {"shots", default_snapshot_folder()}, {"", default_snapshot_folder()},
        {5, default_snapshot_folder()},       {QStringList{"/a", "/b"}, default_snapshot_folder()},
    };
    for (const Case& c : cases) {
        // Writes the raw value under the same organization, application and key that
        // stored_snapshot_folder reads.
        QSettings("Veltrane", "Veltrane").setValue("Snapshots/folder", c.stored);
        EXPECT_EQ(stored_snapshot_folder(), c.read) << c.stored.toString().toStdString();
    }
    // store_snapshot_folder reports success, and the value it stored must read back unchanged.
    ASSERT_TRUE(veltrane::app::store_snapshot_folder("/data/elsewhere"));
    EXPECT_EQ(QSettings("Veltrane", "Veltrane").value("Snapshots/folder").toString(), "/data/elsewhere");
    EXPECT_EQ(stored_snapshot_folder(), "/data/elsewhere");
}

}  // namespace
