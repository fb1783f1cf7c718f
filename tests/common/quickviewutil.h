#pragma once

#include <QImage>
#include <QQmlError>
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

}  // namespace veltrane::test
