#include "app/snapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/error.h"
#include "docks/export.h"

namespace veltrane::app {

QString default_snapshot_folder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return QDir(pictures).filePath(QStringLiteral("Veltrane"));
}

namespace {
const QString kFolderKey = QStringLiteral("Snapshots/folder");
}

QString stored_snapshot_folder() {
    const QVariant stored =
        QSettings(QStringLiteral("Veltrane"), QStringLiteral("Veltrane")).value(kFolderKey);
    // A relative path would depend on where the program was started.
    if (stored.userType() == QMetaType::QString && QDir::isAbsolutePath(stored.toString()))
        return QDir::cleanPath(stored.toString());
    return default_snapshot_folder();
}

bool store_snapshot_folder(const QString& folder) {
    QSettings settings(QStringLiteral("Veltrane"), QStringLiteral("Veltrane"));
    settings.setValue(kFolderKey, folder);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString write_snapshot(const QString& parent, const QDateTime& when, const std::vector<SnapshotFile>& files) {
    auto fail = [&](const QString& why) {
        throw Error(QStringLiteral("Could not write a snapshot into %1: %2").arg(parent, why).toStdString());
    };
    if (!QDir().mkpath(parent))
        fail(QStringLiteral("the folder cannot be created"));

    QTemporaryDir partial(QDir(parent).filePath(QStringLiteral(".Veltrane-snapshot-XXXXXX")));
    if (!partial.isValid())
        fail(partial.errorString());
    for (const SnapshotFile& file : files)
        docks::write_file(QDir(partial.path()).filePath(docks::safe_file_name(file.name)), file.data);

    const QString base = QStringLiteral("Veltrane ") + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString target = QDir(parent).filePath(base);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(parent).filePath(QStringLiteral("%1 (%2)").arg(base).arg(n));
    if (!QDir().rename(partial.path(), target))
        fail(QStringLiteral("the folder cannot be renamed to %1").arg(target));
    partial.setAutoRemove(false);
    return target;
}

}  // namespace veltrane::app
