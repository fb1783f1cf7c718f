#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "docks/audiowidget.h"
#include "docks/export.h"

namespace veltrane::audio {
class AudioBackend;
}

namespace veltrane::app {

// One file of a snapshot, already encoded.
struct SnapshotFile {
    QString name;
    QByteArray data;
};

// Writes one whole new file at `path`; throws an Error holding the system's
// message for the call that failed, as docks::write_new_file does.
using FileWriter = std::function<void(const QString& path, const QByteArray& data)>;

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
// Error names the file, `parent` and the system's reason, as in "Could not
// write Dock 0.png of a snapshot into /home/u/Pictures/Veltrane: No space
// left on device". Two files that would share a name are refused, never
// written over each other. Returns the folder's path. Any thread.
QString write_snapshot(const QString& parent, const QDateTime& when, const std::vector<SnapshotFile>& files,
                       const FileWriter& writer = docks::write_new_file);

// One dock's share of a snapshot.
struct SnapshotView {
    QString name;  // the dock's
    docks::ExportInfo info;
    QByteArray csv;  // empty: no data file
    QImage image;    // null: no picture
};

// Everything one snapshot holds, gathered on the GUI thread.
struct SnapshotContent {
    QString parent;
    QDateTime when;
    // The program's facts (see program_export_info), first in the manifest.
    docks::ExportInfo program;
    docks::ExportInfo levels_info;
    QByteArray levels_csv;
    std::vector<SnapshotView> docks;
    QImage window;
};

// The program's own files in a snapshot: levels.csv, window.png, snapshot.json.
inline const QStringList kSnapshotOwnNames{QStringLiteral("levels"), QStringLiteral("window"),
                                           QStringLiteral("snapshot")};

// File names, without extension, for docks named `names`: each made safe
// and short (docks::safe_file_name), and distinct from one another and from
// the program's own names, ignoring case as some file systems do; a name
// taken already gets " (2)", " (3)" ...
QStringList snapshot_file_bases(const QStringList& names);

// snapshot.json: the program's facts, then under "views" one object per
// file or pair of files ("csv", "png") with what they hold.
QByteArray snapshot_manifest(const SnapshotContent& content, const QStringList& bases);

// Encodes the pictures, names the files and writes them with the manifest
// (see the other write_snapshot). Any thread.
QString write_snapshot(const SnapshotContent& content, const FileWriter& writer = docks::write_new_file);

// The facts every export shares: program, version, time (ISO 8601 with the
// offset from UTC), sample rate, input device with its host API and
// channels, channel mode and the device channels in use.
docks::ExportInfo program_export_info(const audio::AudioBackend& backend, const QDateTime& when);

}  // namespace veltrane::app
