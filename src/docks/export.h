#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QQuickItem;
class QWidget;

// Getting data and pictures out of the views: files written all or nothing.
namespace veltrane::docks {

// The item as shown on screen, at its on-screen size; null when it is not
// shown in a window.
QImage grab_item(QQuickItem* item);

// Write the whole file or, on failure, leave what was there; throw an Error
// "Could not write <path>: <reason>".
void write_file(const QString& path, const QByteArray& data);
void write_png(const QString& path, const QImage& image);

// A name from the settings (a dock's) made safe as one file name: no folder
// separators, no leading dot, no control characters.
QString safe_file_name(const QString& name);

// Save dialogs that start in the folder used last (kept in the settings).
// Empty when the user cancels.
QString ask_save_path(QWidget* parent, const QString& title, const QString& file_name, const QString& filter);

}  // namespace veltrane::docks
