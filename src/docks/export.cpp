/*
 * Turns a dock's view and facts into export output. grab_window renders the window in the export
 * look, and crop_item cuts one item's rectangle out of it. comment_lines and json_object write
 * ExportInfo pairs as "# key: value" lines or as an indented JSON object. write_file writes beside
 * the target and renames over it once the data is whole, and writes in place only into devices and
 * pipes; write_png encodes in memory before calling it. ask_save_path offers a cleaned name in the
 * folder used last and remembers the folder the user picks.
 */
#include "docks/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <system_error>

#include "core/appearance.h"
#include "core/csvwriter.h"
#include "core/error.h"
#include "core/programsettings.h"

namespace veltrane::docks {

namespace {
const QString kLastFolderKey = QStringLiteral("Export/lastFolder");
}

QImage grab_item(QQuickItem* item) {
    if (!item || !item->window() || !item->isVisible())
        return {};
    return crop_item(grab_window(item->window()), item);
}

QImage grab_window(QQuickWindow* window) {
    if (!window)
        return {};
    // The grab polishes and renders afresh, so the export look is drawn,
    // then the screen's look returns with the next frame.
    const Appearance::ExportLook look;
    return window->grabWindow();
}

QImage crop_item(const QImage& whole, QQuickItem* item) {
    if (!item || !item->window() || !item->isVisible() || whole.isNull())
        return {};
    const QQuickWindow* window = item->window();
    // Image pixels per window unit: a 1600-pixel grab of an 800-wide window gives 2, so an item at
    // scene (10, 20) sized 100×50 becomes the rectangle (20, 40, 200, 100), clipped to the image.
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
            // Line breaks fold into one space, so a value cannot start a line that is not a
            // comment.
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
        // With indent 2 and one pair the result is "{", a line of six blanks and "\"a\": 1", then
        // "  }"; an empty info gives "{}".
        json += i == 0 ? "\n" : ",\n";
        json += inner + json_value(info[i].first) + ": " + json_value(info[i].second);
    }
    json += info.empty() ? QByteArray("}") : "\n" + pad + "}";
    return json;
}

namespace {
std::string system_message(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Writes all of `data` to `fd` and syncs it; 0, or the errno of the call that
// failed. Some file systems report a full disk only at the sync; special
// files cannot be synced (EINVAL), which is no failure to write.
int write_all(int fd, const QByteArray& data) {
    const char* next = data.constData();
    auto left = static_cast<std::size_t>(data.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        // EINTR is retried without advancing; a short write moves on by the bytes taken.
        if (written < 0 && errno != EINTR)
            return errno;
        if (written == 0)
            return EIO;  // no progress, no reason: never spin
        if (written > 0) {
            next += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    return ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
}

// Closes `fd`, keeping the first error.
int close_keeping(int fd, int error) {
    // A failing close is reported only when nothing failed before and it was not interrupted: a
    // write that hit ENOSPC still reports ENOSPC.
    return ::close(fd) != 0 && error == 0 && errno != EINTR ? errno : error;
}
}  // namespace

void write_new_file(const QString& path, const QByteArray& data) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Error(system_message(errno));
    if (const int error = close_keeping(fd, write_all(fd, data)); error != 0)
        throw Error(system_message(error));
}

void write_file(const QString& path, const QByteArray& data) {
    auto fail = [&](const std::string& why) {
        throw Error("Could not write " + path.toStdString() + ": " + why);
    };
    const QFileInfo info(path);
    // A device or a pipe takes the data in place: a rename would replace it.
    if (info.exists() && !info.isFile()) {
        try {
            write_new_file(path, data);
        } catch (const std::exception& e) {
            fail(e.what());
        }
        return;
    }
    const QByteArray target =
        QFile::encodeName(info.isSymLink() && info.exists() ? info.canonicalFilePath() : path);
    struct stat existing {};
    const bool replacing = ::stat(target.constData(), &existing) == 0;

    // A new file beside the target, renamed over it once whole. Created with
    // 0666 so that the umask applies, as to any new file.
    const QString folder = QFileInfo(QFile::decodeName(target)).absolutePath();
    QByteArray temp;
    int fd = -1;
    // Up to 100 random names such as ".veltrane-0a1b2c3d"; O_EXCL never opens a file that exists,
    // any error other than EEXIST stops at once, and 100 collisions are reported as EEXIST.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temp = QFile::encodeName(QStringLiteral("%1/.veltrane-%2")
                                     .arg(folder)
                                     .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0')));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            fail(system_message(errno));
    }
    if (fd < 0)
        fail(system_message(EEXIST));
    // A replaced file's permission bits, setuid and sticky bits included, pass to the new file
    // instead of the umask default.
    int error = replacing && ::fchmod(fd, existing.st_mode & 07777) != 0 ? errno : 0;
    if (error == 0)
        error = write_all(fd, data);
    error = close_keeping(fd, error);
    // The rename runs only when every earlier step succeeded; on any failure the temporary file is
    // removed and the target is left as it was.
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        fail(system_message(error));
    }
}

void write_png(const QString& path, const QImage& image) {
    if (image.isNull())
        throw Error("Could not write " + path.toStdString() + ": the view is not shown");
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into memory first means a failed encode never touches the file.
    if (!image.save(&buffer, "PNG"))
        throw Error("Could not write " + path.toStdString() + ": the image cannot be encoded");
    write_file(path, png);
}

QString safe_file_name(const QString& name, int max_bytes) {
    QString safe;
    for (const QChar c : name)
        safe += (c == '/' || c == '\\' || c.category() == QChar::Other_Control) ? QChar('_') : c;
    // Leading dots become underscores, so the name is neither hidden nor "..".
    while (safe.startsWith('.'))
        safe.replace(0, 1, '_');
    // Whole characters only: a surrogate pair stays together.
    int bytes = 0;
    for (int i = 0; i < safe.size(); ++i) {
        const bool pair = safe.at(i).isHighSurrogate() && i + 1 < safe.size();
        // UTF-8 sizes: below 0x80 one byte, below 0x800 two, a surrogate pair four, else three.
        // With max_bytes 5, "aé€" needs 1 + 2 + 3 and is cut to "aé".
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
    const auto settings = ProgramSettings::open();
    QString folder = settings->value(kLastFolderKey).toString();
    // A remembered folder that is gone falls back to the documents folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path =
        QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(safe_file_name(file_name)), filter);
    // An empty path means the dialog was cancelled, and the remembered folder stays.
    if (!path.isEmpty())
        settings->setValue(kLastFolderKey, QFileInfo(path).absolutePath());
    return path;
}

}  // namespace veltrane::docks
