#pragma once

#include <QList>
#include <QObject>

namespace veltrane::docks {

// A dock's control bar: the selector position, the four buttons and the
// export menu.
class ControlBarViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY indexChanged)
    Q_PROPERTY(QStringList widgetNames READ widgetNames CONSTANT)
    // Whether the current view has data to export (its image always can be saved).
    Q_PROPERTY(bool canExportData READ canExportData NOTIFY canExportDataChanged)
    // The current view's own commands (QActions: text, enabled), shown in
    // the export menu below its items.
    Q_PROPERTY(QList<QObject*> viewActions READ viewActions NOTIFY viewActionsChanged)
public:
    explicit ControlBarViewModel(QObject* parent = nullptr) : QObject(parent) {}

    int currentIndex() const { return m_currentIndex; }
    // Written by the selector in QML: a failure of the widget selection it
    // starts goes to the process-wide handler, never back into QML.
    void setCurrentIndex(int index);
    // The registry's names in selector order.
    QStringList widgetNames() const;
    bool canExportData() const { return m_canExportData; }
    void setCanExportData(bool can);
    QList<QObject*> viewActions() const { return m_viewActions; }
    void setViewActions(const QList<QObject*>& actions);

public slots:
    // Called from QML; guarded like setCurrentIndex.
    void onSettingsClicked();
    void onMovePreviousClicked();
    void onMoveNextClicked();
    void onCloseClicked();
    void onExportDataClicked();
    void onSaveImageClicked();
    // The view action at `index` of viewActions.
    void onViewActionTriggered(int index);

signals:
    void indexChanged(int index);
    void settingsClicked();
    void movePreviousClicked();
    void moveNextClicked();
    void closeClicked();
    void exportDataClicked();
    void saveImageClicked();
    void canExportDataChanged();
    void viewActionTriggered(int index);
    void viewActionsChanged();

private:
    int m_currentIndex = 0;
    bool m_canExportData = false;
    QList<QObject*> m_viewActions;
};

}  // namespace veltrane::docks
