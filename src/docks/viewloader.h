#pragma once

#include <QList>
#include <QUrl>
#include <QVariantMap>

class QQmlComponent;
class QQmlEngine;
class QQmlError;
class QQuickItem;

namespace veltrane::docks {

// Throws "QML error(s): %s" with every error, one per line.
[[noreturn]] void raise_qml_errors(const QList<QQmlError>& errors);
void component_raise_if_error(QQmlComponent& component);

// Loads the view file at `url` through `engine`, creates it with
// `initialProperties` in the engine's root context, hands ownership to the
// engine and puts it under `parentItem`. Throws "QML error(s): %s" on a
// missing or faulty file; nothing of a failed load is left behind.
QObject* load_view(QQmlEngine& engine, const QUrl& url, const QVariantMap& initialProperties,
                   QQuickItem* parentItem);

}  // namespace veltrane::docks
