/*
 * Resolves where view files live and loads them from there. view_directory picks the first of
 * these that applies: a directory given to set_view_directory, the VELTRANE_QML_DIR environment
 * variable, the installed location, and src/qml under the build's source directory. qml_path and
 * qml_url are built on it, and loading and error reporting are passed on to the docks module.
 */
#include "app/qmltools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "core/error.h"
#include "docks/viewloader.h"
#include "logging/logsetup.h"
#include "version.h"

namespace veltrane::app {

namespace {
QString& overridden_directory() {
    // Function-local static, so the override exists before first use; an empty string means no
    // override is set.
    static QString dir;
    return dir;
}
}  // namespace

QString view_directory() {
    if (!overridden_directory().isEmpty())
        return overridden_directory();
    // An empty variable counts as unset, the same as a missing one.
    if (const QByteArray env = qgetenv("VELTRANE_QML_DIR"); !env.isEmpty())
        return QString::fromLocal8Bit(env);
    if (logging::is_installed_build())
        return logging::installed_view_directory();
    // cleanPath normalises the separators and any doubled slash where the source directory and the
    // suffix join.
    return QDir::cleanPath(QString::fromUtf8(kSourceDir) + "/src/qml");
}

void set_view_directory(const QString& dir) {
    overridden_directory() = dir;
}

QString qml_path(const QString& fileName) {
    return QDir(view_directory()).filePath(fileName);
}

QUrl qml_url(const QString& fileName) {
    return QUrl::fromLocalFile(qml_path(fileName));
}

void view_raise_if_error(QQuickView& view) {
    if (view.status() == QQuickView::Error)
        docks::raise_qml_errors(view.errors());
}

QObject* load_qml_object(QQmlEngine& engine, const QString& fileName, const QVariantMap& initialProperties,
                         QQuickItem* parentItem) {
    return docks::load_view(engine, qml_url(fileName), initialProperties, parentItem);
}

QString fixed_font_family() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

}  // namespace veltrane::app
