/*
 * QML-facing model of a dock's control bar. It exposes the selector index as a notifying property,
 * plus four button slots that only re-emit as signals. widgetNames is constant and read from the
 * registry.
 */
#pragma once

#include <QObject>

namespace veltrane::docks {

// A dock's control bar: the selector position and the four buttons.
class ControlBarViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY indexChanged)
    Q_PROPERTY(QStringList widgetNames READ widgetNames CONSTANT)
public:
    explicit ControlBarViewModel(QObject* parent = nullptr) : QObject(parent) {}

    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    // The registry's names in selector order.
    QStringList widgetNames() const;

public slots:
    // Each slot turns a QML click into the matching signal; the connected receiver does the work.
    void onSettingsClicked() { emit settingsClicked(); }
    void onMovePreviousClicked() { emit movePreviousClicked(); }
    void onMoveNextClicked() { emit moveNextClicked(); }
    void onCloseClicked() { emit closeClicked(); }

signals:
    void indexChanged(int index);
    void settingsClicked();
    void movePreviousClicked();
    void moveNextClicked();
    void closeClicked();

private:
    // 0 selects the first entry of widgetNames.
    int m_currentIndex = 0;
};

}  // namespace veltrane::docks
