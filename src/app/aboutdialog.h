/*
 * Declares the About dialog and its statistics tab, both built from a caller-owned slow timer.
 * Const accessors expose the tab widget, the statistics tab and its label so that other code can
 * reach the child widgets. aboutText builds the dialog's rich text without needing an instance.
 */
#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QTabWidget;
class QTimer;

namespace veltrane::app {

// Live capture statistics, refreshed by the slow timer while visible.
class StatisticsWidget : public QWidget {
    Q_OBJECT
public:
    StatisticsWidget(QWidget* parent, QTimer* slowTimer);
    QLabel* statsLabel() const { return LabelStats; }

public slots:
    void stats_update();

private:
    QLabel* LabelStats;
};

class About_Dialog : public QDialog {
    Q_OBJECT
public:
    About_Dialog(QWidget* parent, QTimer* slowTimer);

    QTabWidget* tabWidget() const { return m_tabWidget; }
    StatisticsWidget* statisticsWidget() const { return m_stats; }
    static QString aboutText();

private:
    QTabWidget* m_tabWidget;
    StatisticsWidget* m_stats;
};

}  // namespace veltrane::app
