#pragma once

#include <QImage>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <string>

namespace veltrane::test {

// The load errors of a view, one per line, for a failure message.
inline std::string view_errors(const QQuickView& view) {
    QString all;
    for (const auto& e : view.errors())
        all += e.toString() + "\n";
    return all.toStdString();
}

// The window as drawn by the next frame (or after 2 s without one).
inline QImage next_frame(QQuickView& view) {
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.update();
    swapped.wait(2000);
    return view.grabWindow();
}

// The item named `name` at or below `root` in the visual tree, where
// Repeater delegates are (findChild does not see them); null if none.
inline QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name))
            return found;
    return nullptr;
}

}  // namespace veltrane::test
