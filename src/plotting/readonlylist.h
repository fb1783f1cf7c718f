#pragma once

#include <QList>
#include <QObject>
#include <QQmlListProperty>

namespace veltrane::plotting {

// A QML list property over a list that `owner` keeps and changes itself: QML
// reads it but cannot append, replace or clear.
template <class T>
QQmlListProperty<T> read_only_list(QObject* owner, QList<T*>* items) {
    return QQmlListProperty<T>(
        owner, items,
        [](QQmlListProperty<T>* list) { return static_cast<const QList<T*>*>(list->data)->size(); },
        [](QQmlListProperty<T>* list, int index) {
            return static_cast<const QList<T*>*>(list->data)->at(index);
        });
}

}  // namespace veltrane::plotting
