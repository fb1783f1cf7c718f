/*
 * Turns QML errors into Error exceptions and creates views from QML files. load_view checks the
 * component after loading and again after creation, and holds the created object in a unique_ptr
 * until every check passes, so a throw deletes it.
 */
#include "docks/viewloader.h"

#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>

#include "core/error.h"

namespace veltrane::docks {

void raise_qml_errors(const QList<QQmlError>& errors) {
    QStringList texts;
    for (const auto& e : errors)
        texts << e.toString();
    throw Error(QStringLiteral("QML error(s): %1").arg(texts.join('\n')).toStdString());
}

void component_raise_if_error(QQmlComponent& component) {
    if (component.status() == QQmlComponent::Error)
        raise_qml_errors(component.errors());
}

QObject* load_view(QQmlEngine& engine, const QUrl& url, const QVariantMap& initialProperties,
                   QQuickItem* parentItem) {
    QQmlComponent component(&engine);
    component.loadUrl(url);
    component_raise_if_error(component);
    // An object created with errors (an unknown initial property) is not kept.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties(initialProperties, engine.rootContext()));
    component_raise_if_error(component);
    if (!object)
        throw Error(QStringLiteral("QML error(s): could not create %1").arg(url.toString()).toStdString());
    // The engine becomes the QObject parent, and C++ ownership keeps QML's garbage collector from
    // deleting the object.
    object->setParent(&engine);
    QQmlEngine::setObjectOwnership(object.get(), QQmlEngine::CppOwnership);
    // Only a visual item gets a parent item; a plain QObject root just stays a child of the
    // engine.
    if (auto* item = qobject_cast<QQuickItem*>(object.get()); item && parentItem)
        item->setParentItem(parentItem);
    return object.release();
}

}  // namespace veltrane::docks
