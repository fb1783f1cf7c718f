#include "docks/export.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include "core/error.h"

namespace veltrane::docks {

namespace {
const QString kLastFolderKey = QStringLiteral("Export/lastFolder");
}

QImage grab_item(QQuickItem* item) {
    if (!item || !item->window() || !item->isVisible())
        return {};
    QQuickWindow* window = item->window();
    const QImage whole = window->grabWindow();
    const qreal ratio = whole.width() / std::max(1.0, static_cast<qreal>(window->width()));
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect pixels(qRound(scene.x() * ratio), qRound(scene.y() * ratio), qRound(scene.width() * ratio),
                       qRound(scene.height() * ratio));
    return whole.copy(pixels.intersected(whole.rect()));
}

void write_file(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Error("Could not write " + path.toStdString() + ": " + file.errorString().toStdString());
}

void write_png(const QString& path, const QImage& image) {
    if (image.isNull())
        throw Error("Could not write " + path.toStdString() + ": the view is not shown");
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw Error("Could not write " + path.toStdString() + ": the image cannot be encoded");
    write_file(path, png);
}

QString safe_file_name(const QString& name) {
    QString safe;
    for (const QChar c : name)
        safe += (c == '/' || c == '\\' || c.category() == QChar::Other_Control) ? QChar('_') : c;
    while (safe.startsWith('.'))
        safe.replace(0, 1, '_');
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

QString ask_save_path(QWidget* parent, const QString& title, const QString& file_name,
                      const QString& filter) {
    QSettings settings("Veltrane", "Veltrane");
    QString folder = settings.value(kLastFolderKey).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path =
        QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(safe_file_name(file_name)), filter);
    if (!path.isEmpty())
        settings.setValue(kLastFolderKey, QFileInfo(path).absolutePath());
    return path;
}

}  // namespace veltrane::docks
