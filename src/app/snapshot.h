#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace veltrane::app {

// One file of a snapshot, already encoded.
struct SnapshotFile {
    QString name;
    QByteArray data;
};

// The user's pictures folder + "/Veltrane".
QString default_snapshot_folder();

// The folder kept in the settings (key "Snapshots/folder"), or the default
// when there is none or it is no absolute path (a hand-edited file).
QString stored_snapshot_folder();
// Keeps `folder` in the settings at once; false when the settings file
// cannot be written.
bool store_snapshot_folder(const QString& folder);

// Writes `files` into a new folder "Veltrane YYYY-MM-DD HH-MM-SS" (`when`, local
// time; " (2)" and so on when that exists) under `parent`, which is created
// when missing. All or nothing: the files go into a hidden folder beside it,
// renamed only once all are written; on failure nothing is left and an
// Error says what could not be written. Returns the folder's path.
QString write_snapshot(const QString& parent, const QDateTime& when, const std::vector<SnapshotFile>& files);

}  // namespace veltrane::app
