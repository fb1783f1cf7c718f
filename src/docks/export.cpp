#include "docks/export.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include "core/csvwriter.h"
#include "core/error.h"

namespace veltrane::docks {

namespace {
const QString kLastFolderKey = QStringLiteral("Export/lastFolder");
}

QImage grab_item(QQuickItem* item) {
    if (!item || !item->window() || !item->isVisible())
        return {};
    return crop_item(item->window()->grabWindow(), item);
}

QImage crop_item(const QImage& whole, QQuickItem* item) {
    if (!item || !item->window() || !item->isVisible() || whole.isNull())
        return {};
    const QQuickWindow* window = item->window();
    const qreal ratio = whole.width() / std::max(1.0, static_cast<qreal>(window->width()));
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect pixels(qRound(scene.x() * ratio), qRound(scene.y() * ratio), qRound(scene.width() * ratio),
                       qRound(scene.height() * ratio));
    return whole.copy(pixels.intersected(whole.rect()));
}

QByteArray json_value(const QJsonValue& value) {
    // Qt escapes texts and writes non-finite numbers as null.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

namespace {
std::string comment_value(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Double:
            return CsvWriter::number(value.toDouble());
        case QJsonValue::Bool:
            return value.toBool() ? "true" : "false";
        case QJsonValue::String: {
            QString text = value.toString();
            text.replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
            return text.toStdString();
        }
        case QJsonValue::Array:
        case QJsonValue::Object:
            return json_value(value).toStdString();
        default:
            return {};
    }
}
}  // namespace

std::string comment_lines(const ExportInfo& info) {
    std::string lines;
    for (const auto& [key, value] : info)
        lines += "# " + key.toStdString() + ": " + comment_value(value) + "\n";
    return lines;
}

QByteArray json_object(const ExportInfo& info, int indent) {
    const QByteArray pad(indent, ' ');
    const QByteArray inner(indent + 4, ' ');
    QByteArray json = "{";
    for (std::size_t i = 0; i < info.size(); ++i) {
        json += i == 0 ? "\n" : ",\n";
        json += inner + json_value(info[i].first) + ": " + json_value(info[i].second);
    }
    json += info.empty() ? QByteArray("}") : "\n" + pad + "}";
    return json;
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

QString safe_file_name(const QString& name, int max_bytes) {
    QString safe;
    for (const QChar c : name)
        safe += (c == '/' || c == '\\' || c.category() == QChar::Other_Control) ? QChar('_') : c;
    while (safe.startsWith('.'))
        safe.replace(0, 1, '_');
    // Whole characters only: a surrogate pair stays together.
    int bytes = 0;
    for (int i = 0; i < safe.size(); ++i) {
        const bool pair = safe.at(i).isHighSurrogate() && i + 1 < safe.size();
        const int size = pair ? 4 : safe.at(i).unicode() < 0x80 ? 1 : safe.at(i).unicode() < 0x800 ? 2 : 3;
        if (bytes + size > max_bytes) {
            safe.truncate(i);
            break;
        }
        bytes += size;
        i += pair ? 1 : 0;
    }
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
