#pragma once

#include <QObject>

namespace veltrane::app {

// The process-wide QML singleton and parent of the QML engine. Plot data
// models belong to their widgets, which a dock deletes after their views.
class Store : public QObject {
    Q_OBJECT
public:
    explicit Store(QObject* parent = nullptr);
};

// Created at first call; the same object ever after.
Store* GetStore();

}  // namespace veltrane::app
