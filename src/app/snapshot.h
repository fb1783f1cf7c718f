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

// Writes `files` into a new folder "Veltrane YYYY-MM-DD HH-MM-SS" (`when`, local
// time; " (2)" and so on when that exists) under `parent`, which is created
// when missing. All or nothing: the files go into a hidden folder beside it,
// renamed only once all are written; on failure nothing is left and an
// Error says what could not be written. Returns the folder's path.
QString write_snapshot(const QString& parent, const QDateTime& when, const std::vector<SnapshotFile>& files);

}  // namespace veltrane::app
