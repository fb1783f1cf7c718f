/*
 * Writes a snapshot as one folder holding levels.csv, each dock's CSV and PNG, an optional
 * window.png and a snapshot.json manifest. The content-level write_snapshot picks the dock file
 * bases with snapshot_file_bases and builds the file list. It passes those same bases to
 * snapshot_manifest, so the names in the manifest match the files written. The lower
 * write_snapshot writes every file into a hidden temporary folder, then renames that folder into
 * place under a timestamped name, so a half-written snapshot never carries the final name. The
 * snapshot folder itself is kept under one settings key, and program_export_info gathers the
 * program, device, channel and calibration fields as key-value info.
 */
#include "app/snapshot.h"

#include <fcntl.h>
#include <stdlib.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "audio/audiobackend.h"
#include "audio/calibration.h"
#include "core/constants.h"
#include "core/error.h"
#include "core/programsettings.h"
#include "docks/export.h"
#include "version.h"

namespace veltrane::app {

namespace {

// Turns an errno value into its text through the generic category.
std::string system_message(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Moves `from` to `to` unless `to` exists; false (errno EEXIST) when it does.
bool rename_no_replace(const QByteArray& from, const QByteArray& to) {
    // With RENAME_NOREPLACE the kernel refuses an existing target atomically with EEXIST; EINVAL
    // or ENOSYS means the flag or call is unsupported, and any other error returns false with
    // errno as set.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: look first (a race only with another
    // snapshot of the same second, which then fails instead of merging).
    if (QFileInfo::exists(QFile::decodeName(to))) {
        errno = EEXIST;
        return false;
    }
    // Plain rename can still replace an empty directory; over a non-empty one it fails with
    // ENOTEMPTY, which the caller treats like EEXIST.
    return ::rename(from.constData(), to.constData()) == 0;
}

QByteArray png_bytes(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // An empty array means encoding failed; add_png reports that as an error.
    return image.save(&buffer, "PNG") ? png : QByteArray();
}

}  // namespace

// Falls back to the home folder when Qt reports no Pictures location, then appends "Veltrane",
// e.g. ~/Pictures/Veltrane.
QString default_snapshot_folder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return QDir(pictures).filePath(QStringLiteral("Veltrane"));
}

namespace {
const QString kFolderKey = QStringLiteral("Snapshots/folder");
}

// A missing key, a value of another type or a relative path all give the default; cleanPath turns
// "/a/b/../c" into "/a/c".
QString stored_snapshot_folder() {
    const QVariant stored = ProgramSettings::open()->value(kFolderKey);
    // A relative path would depend on where the program was started.
    if (stored.userType() == QMetaType::QString && QDir::isAbsolutePath(stored.toString()))
        return QDir::cleanPath(stored.toString());
    return default_snapshot_folder();
}

// sync writes at once; false when the store reports an error, such as an unwritable settings file.
bool store_snapshot_folder(const QString& folder) {
    const auto settings = ProgramSettings::open();
    settings->setValue(kFolderKey, folder);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QString write_snapshot(const QString& parent, const QDateTime& when, const std::vector<SnapshotFile>& files,
                       const FileWriter& writer) {
    // The user's folder and the file, never the hidden one in between.
    auto fail = [&](const QString& what, const std::string& why) {
        // fail always throws Error, so code after a call to it never runs; the message names the
        // file only when one is given.
        const QString into = QStringLiteral(" a snapshot into %1: ").arg(parent);
        throw Error(((what.isEmpty() ? QStringLiteral("Could not write") + into
                                     : QStringLiteral("Could not write %1 of").arg(what) + into) +
                     QString::fromStdString(why))
                        .toStdString());
    };

    std::vector<QString> names;
    QSet<QString> seen;
    for (const SnapshotFile& file : files) {
        // Names come capped (snapshot_file_bases); a longer one fails to open.
        names.push_back(docks::safe_file_name(file.name, std::numeric_limits<int>::max()));
        // Names are compared case-folded, so "A.csv" and "a.csv" clash, as they would on a
        // case-insensitive file system.
        if (seen.contains(names.back().toCaseFolded()))
            fail(names.back(), "two files of that name");
        seen.insert(names.back().toCaseFolded());
    }

    std::error_code made;
    // Creates the parent and any missing ancestors; a folder that already exists is not an error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(parent).toStdString()), made);
    if (made)
        fail({}, made.message());

    QByteArray partial =
        QFile::encodeName(QDir(parent).filePath(QStringLiteral(".Veltrane-snapshot-XXXXXX")));
    // mkdtemp replaces the XXXXXX in place, so partial then holds the real path; the leading dot
    // hides the folder while it is filled.
    if (!::mkdtemp(partial.data()))
        fail({}, system_message(errno));
    const QString partial_path = QFile::decodeName(partial);
    // Removes the temporary folder with everything in it, ignoring errors; each failure after
    // mkdtemp calls it first, so nothing is left behind.
    auto discard = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(partial.toStdString()), ignored);
    };

    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            // Any std::exception from the writer aborts the whole snapshot, not just this file.
            writer(QDir(partial_path).filePath(names[i]), files[i].data);
        } catch (const std::exception& e) {
            discard();
            fail(names[i], e.what());
        }
    }

    const QString base = QStringLiteral("Veltrane ") + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString target = QDir(parent).filePath(base);
    // A taken name moves on to "(2)", "(3)" and so on, e.g. two snapshots in the same second give
    // "Veltrane <time>" and "Veltrane <time> (2)".
    for (int n = 2; !rename_no_replace(partial, QFile::encodeName(target)); ++n) {
        if (errno != EEXIST && errno != ENOTEMPTY) {
            // errno is saved before discard, whose file operations may change it.
            const int error = errno;
            discard();
            fail(QFileInfo(target).fileName(), system_message(error));
        }
        target = QDir(parent).filePath(QStringLiteral("%1 (%2)").arg(base).arg(n));
    }
    return target;
}

// Each base is unique, case-folded, against kSnapshotOwnNames and the bases before it; two docks
// named "Scope" give "Scope" and "Scope (2)". Order follows the input, so base i belongs to dock
// i.
QStringList snapshot_file_bases(const QStringList& names) {
    QSet<QString> taken;
    for (const QString& own : kSnapshotOwnNames)
        taken.insert(own.toCaseFolded());
    QStringList bases;
    for (const QString& name : names) {
        const QString safe = docks::safe_file_name(name);
        QString base = safe;
        for (int n = 2; taken.contains(base.toCaseFolded()); ++n)
            base = QStringLiteral("%1 (%2)").arg(safe).arg(n);
        taken.insert(base.toCaseFolded());
        bases << base;
    }
    return bases;
}

// The JSON is built as text: the program pairs first, then "views" with levels first, each dock in
// order, then the window. A dock gets csv or png only under the same conditions write_snapshot
// uses, so every listed file exists.
QByteArray snapshot_manifest(const SnapshotContent& content, const QStringList& bases) {
    std::vector<docks::ExportInfo> views;
    docks::ExportInfo levels{{QStringLiteral("csv"), QStringLiteral("levels.csv")}};
    levels.insert(levels.end(), content.levels_info.begin(), content.levels_info.end());
    views.push_back(std::move(levels));
    for (std::size_t i = 0; i < content.docks.size(); ++i) {
        const SnapshotView& dock = content.docks[i];
        docks::ExportInfo entry;
        if (!dock.csv.isEmpty())
            entry.emplace_back(QStringLiteral("csv"), bases.at(static_cast<int>(i)) + QStringLiteral(".csv"));
        if (!dock.image.isNull())
            entry.emplace_back(QStringLiteral("png"), bases.at(static_cast<int>(i)) + QStringLiteral(".png"));
        entry.insert(entry.end(), dock.info.begin(), dock.info.end());
        views.push_back(std::move(entry));
    }
    if (!content.window.isNull())
        views.push_back({{QStringLiteral("png"), QStringLiteral("window.png")},
                         {QStringLiteral("view"), QStringLiteral("Main window")}});

    QByteArray json = "{\n";
    for (const auto& [key, value] : content.program)
        json += "    " + docks::json_value(key) + ": " + docks::json_value(value) + ",\n";
    json += "    \"views\": [";
    for (std::size_t i = 0; i < views.size(); ++i)
        json += (i == 0 ? "\n        " : ",\n        ") + docks::json_object(views[i], 8);
    json += "\n    ]\n}\n";
    return json;
}

QString write_snapshot(const SnapshotContent& content, const FileWriter& writer) {
    QStringList names;
    for (const SnapshotView& dock : content.docks)
        names << dock.name;
    const QStringList bases = snapshot_file_bases(names);

    std::vector<SnapshotFile> files;
    auto add_png = [&](const QString& name, const QImage& image) {
        const QByteArray png = png_bytes(image);
        if (png.isEmpty())
            throw Error(
                QStringLiteral("Could not write %1 of a snapshot into %2: the image cannot be encoded")
                    .arg(name, content.parent)
                    .toStdString());
        files.push_back({name, png});
    };
    // levels.csv is always written, even when empty; any image that fails to encode throws before
    // anything reaches the disk.
    files.push_back({QStringLiteral("levels.csv"), content.levels_csv});
    for (std::size_t i = 0; i < content.docks.size(); ++i) {
        const SnapshotView& dock = content.docks[i];
        const QString& base = bases.at(static_cast<int>(i));
        if (!dock.csv.isEmpty())
            files.push_back({base + QStringLiteral(".csv"), dock.csv});
        if (!dock.image.isNull())
            add_png(base + QStringLiteral(".png"), dock.image);
    }
    if (!content.window.isNull())
        add_png(QStringLiteral("window.png"), content.window);
    // The manifest is added after the data files as one more entry of the list.
    files.push_back({QStringLiteral("snapshot.json"), snapshot_manifest(content, bases)});
    return write_snapshot(content.parent, content.when, files, writer);
}

docks::ExportInfo program_export_info(const audio::AudioBackend& backend, const QDateTime& when) {
    docks::ExportInfo info{
        {QStringLiteral("program"), QStringLiteral("Veltrane")},
        {QStringLiteral("version"), QString::fromUtf8(kVersion)},
        {QStringLiteral("time"), when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("sample_rate_hz"), SAMPLING_RATE},
    };
    const bool two = backend.duo_input;
    info.emplace_back(QStringLiteral("channel_mode"),
                      two ? QStringLiteral("two channels") : QStringLiteral("single channel"));
    // Without a device, input_device is null and no channel or calibration fields follow.
    if (!backend.device) {
        info.emplace_back(QStringLiteral("input_device"), QJsonValue::Null);
        return info;
    }
    info.emplace_back(QStringLiteral("input_device"), backend.device->name);
    info.emplace_back(QStringLiteral("input_host_api"), backend.device->hostapi_name);
    info.emplace_back(QStringLiteral("input_device_channels"), backend.device->max_input_channels);
    // Counted from 0, as Settings lists them (0 is L, 1 is R on a stereo device).
    QJsonArray channels{backend.get_current_first_channel()};
    if (two)
        channels.append(backend.get_current_second_channel());
    info.emplace_back(QStringLiteral("input_channels"), channels);
    // Which levels are dB SPL, and by what offset from dB FS.
    const auto& calibration = audio::Calibration::instance();
    QJsonArray calibrations;
    // One entry per channel slot in order, null where that slot has no active calibration.
    for (int slot = 0; slot < channels.size(); ++slot) {
        const auto entry = calibration.active(slot);
        if (!entry) {
            calibrations.append(QJsonValue::Null);
            continue;
        }
        calibrations.append(QJsonObject{{QStringLiteral("offset_db"), entry->offset_db},
                                        {QStringLiteral("date"), entry->date.toString(Qt::ISODate)},
                                        {QStringLiteral("source"), entry->source}});
    }
    info.emplace_back(QStringLiteral("calibration"), calibrations);
    return info;
}

}  // namespace veltrane::app
