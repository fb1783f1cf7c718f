#pragma once

#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace veltrane::test {

// What the error box showed when it was answered.
struct BoxSeen {
    bool answered = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    bool hasAbort = false;
    QString rejectButtonText;
    int boxesOpen = 0;
};

// Answers the next modal error box: clicks the button with the object name
// `button` ("abortButton" or "ignoreButton"), or presses Escape when it is
// empty. `while_open` runs first, while the box is up.
inline std::shared_ptr<BoxSeen> answer_error_box(QString button, std::function<void()> while_open = {}) {
    auto seen = std::make_shared<BoxSeen>();
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        seen->answered = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->format = box->textFormat();
        seen->hasAbort = box->button(QMessageBox::Abort) != nullptr;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::RejectRole)
                seen->rejectButtonText = b->text();
        if (while_open)
            while_open();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                ++seen->boxesOpen;
        if (button.isEmpty())
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->findChild<QAbstractButton*>(button)->click();
    });
    timer->start();
    return seen;
}

}  // namespace veltrane::test
