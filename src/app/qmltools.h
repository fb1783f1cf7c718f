#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QQuickItem;
class QQuickView;

namespace veltrane::app {

// The directory every view file is loaded from: the source tree in a
// development run, share/veltrane/qml beside bin/ when installed.
QString view_directory();
// Tests point the view directory elsewhere.
void set_view_directory(const QString& dir);

QString qml_path(const QString& fileName);
QUrl qml_url(const QString& fileName);

// Throw "QML error(s): %s" with every reported error, one per line.
void view_raise_if_error(QQuickView& view);

// Loads `fileName` through `engine`, creates it with `initialProperties`,
// hands ownership to the engine and puts it under `parentItem`
// (docks::load_view on the file in the view directory).
QObject* load_qml_object(QQmlEngine& engine, const QString& fileName, const QVariantMap& initialProperties,
                         QQuickItem* parentItem);

// Family name of the system's fixed-pitch font.
QString fixed_font_family();

}  // namespace veltrane::app
