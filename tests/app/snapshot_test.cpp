#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/snapshot.h"
#include "core/error.h"
#include "testutil.h"

using veltrane::app::SnapshotFile;
using veltrane::app::write_snapshot;

namespace {

const QDateTime kWhen(QDate(2026, 12, 15), QTime(9, 5, 7));

TEST(Snapshot, WritesOneFolderPerSnapshotWithEveryFile) {
    QTemporaryDir home;
    const QString parent = home.filePath("Pictures/Veltrane");  // created on the way
    const std::vector<SnapshotFile> files{{"levels.csv", "channel,rms_db,peak_db\n"},
                                          {"Dock 0.png", "png"},
                                          {"../escape.csv", "x"}};  // a name from a hand-edited file
    const QString first = write_snapshot(parent, kWhen, files);
    EXPECT_EQ(first, parent + "/Veltrane 2026-12-15 09-05-07");
    QDir dir(first);
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              QStringList({"Dock 0.png", "_._escape.csv", "levels.csv"}));
    QFile levels(dir.filePath("levels.csv"));
    ASSERT_TRUE(levels.open(QIODevice::ReadOnly));
    EXPECT_EQ(levels.readAll(), "channel,rms_db,peak_db\n");

    // The same second again: a second folder, and no hidden leftovers.
    EXPECT_EQ(write_snapshot(parent, kWhen, files), parent + "/Veltrane 2026-12-15 09-05-07 (2)");
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

// Works as root too: a file where the folder should be, and a file that
// cannot be written after others were.
TEST(Snapshot, AFailureLeavesNothingAndSaysWhere) {
    QTemporaryDir home;
    QFile blocker(home.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        QString parent;
        std::vector<SnapshotFile> files;
    };
    const Case cases[] = {
        {home.filePath("blocked/Veltrane"), {{"levels.csv", "x"}}},
        {home.filePath("Veltrane"), {{"levels.csv", "x"}, {QString(300, 'n') + ".png", "y"}}},
    };
    for (const Case& c : cases) {
        try {
            write_snapshot(c.parent, kWhen, c.files);
            ADD_FAILURE() << "no error for " << c.parent.toStdString();
        } catch (const veltrane::Error& e) {
            EXPECT_NE(std::string(e.what()).find(home.path().toStdString()), std::string::npos) << e.what();
        }
        EXPECT_TRUE(
            QDir(c.parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << c.parent.toStdString();
    }
}

class SnapshotFolderSetting : public veltrane::test::SettingsFixture {};

// A hand-edited file gives the default for anything but an absolute path.
TEST_F(SnapshotFolderSetting, StoredAbsolutePathsOnly) {
    using veltrane::app::default_snapshot_folder;
    using veltrane::app::stored_snapshot_folder;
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
        QSettings("Veltrane", "Veltrane").setValue("Snapshots/folder", c.stored);
        EXPECT_EQ(stored_snapshot_folder(), c.read) << c.stored.toString().toStdString();
    }
    ASSERT_TRUE(veltrane::app::store_snapshot_folder("/data/elsewhere"));
    EXPECT_EQ(QSettings("Veltrane", "Veltrane").value("Snapshots/folder").toString(), "/data/elsewhere");
    EXPECT_EQ(stored_snapshot_folder(), "/data/elsewhere");
}

}  // namespace
