#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <string>

#include "docks/audiowidget.h"

class QQuickItem;
class QQuickWindow;
class QWidget;

// Getting data and pictures out of the views: files written all or nothing.
namespace veltrane::docks {

// The item as shown on screen, at its on-screen size in device pixels; null
// when it is not shown in a window. Drawn in the light palette when
// exported pictures should be (Appearance::lightImages).
QImage grab_item(QQuickItem* item);
// The whole window, likewise.
QImage grab_window(QQuickWindow* window);
// The same cut from `window_image`, a grab of the item's whole window: one
// grab serves every item of a window.
QImage crop_item(const QImage& window_image, QQuickItem* item);

// The info as comment lines to put before a CSV header, "# key: value" each:
// numbers as the CSV has them (-inf included), texts as they are (line
// breaks as spaces), arrays and objects as compact JSON.
std::string comment_lines(const ExportInfo& info);
// One value as JSON text (non-finite numbers as null).
QByteArray json_value(const QJsonValue& value);
// The info as one JSON object, its entries in their order, indented by
// `indent` spaces after the first line; non-finite numbers become null.
QByteArray json_object(const ExportInfo& info, int indent = 0);

// Write the whole file or, on failure, leave what was there; throw an Error
// "Could not write <path>: <the system's reason>". Written beside the target
// and renamed over it; a device or a pipe is written in place.
void write_file(const QString& path, const QByteArray& data);
// Creates or truncates `path` and writes it whole, checking every call
// (write, sync, close); throws an Error holding the system's reason alone
// ("No space left on device").
void write_new_file(const QString& path, const QByteArray& data);
void write_png(const QString& path, const QImage& image);

// A name from the settings (a dock's) made safe as one file name: no folder
// separators, no leading dot, no control characters, and no longer than
// `max_bytes` of UTF-8. The default leaves room for a suffix and an
// extension within any file system's limit of 255 bytes.
inline constexpr int kMaxFileNameBytes = 200;
QString safe_file_name(const QString& name, int max_bytes = kMaxFileNameBytes);

// Save dialogs that start in the folder used last (kept in the settings).
// Empty when the user cancels.
QString ask_save_path(QWidget* parent, const QString& title, const QString& file_name, const QString& filter);

}  // namespace veltrane::docks
