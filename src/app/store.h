#pragma once

#include <QList>
#include <QObject>
#include <QQmlListProperty>

namespace veltrane::app {

// The process-wide QML singleton and parent of the QML engine. Plot data
// models belong to their widgets, which a dock deletes after their views.
class Store : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<QObject> dock_states READ dock_states NOTIFY dock_states_changed)
public:
    explicit Store(QObject* parent = nullptr);
    QQmlListProperty<QObject> dock_states();

signals:
    void dock_states_changed();

private:
    QList<QObject*> m_dock_states;
};

// Created at first call; the same object ever after.
Store* GetStore();

}  // namespace veltrane::app
