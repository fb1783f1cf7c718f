#pragma once

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

class QTimer;

#include "plotting/axis.h"

namespace veltrane::plotting {

// The view model every plot view binds to: three axes, display flags and the
// plot items in drawing order (the first is drawn beneath the others).
// GUI thread only.
class Scope_Data : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<QObject> plot_items READ plot_items NOTIFY plot_items_changed)
    Q_PROPERTY(veltrane::plotting::Axis* horizontal_axis READ horizontal_axis CONSTANT)
    Q_PROPERTY(veltrane::plotting::Axis* vertical_axis READ vertical_axis CONSTANT)
    Q_PROPERTY(veltrane::plotting::Axis* color_axis READ color_axis CONSTANT)
    Q_PROPERTY(
        bool show_color_axis READ show_color_axis WRITE setShowColorAxis NOTIFY show_color_axis_changed)
    Q_PROPERTY(bool show_legend READ show_legend WRITE setShowLegend NOTIFY show_legend_changed)
    // A short message over the plot, empty when there is none.
    Q_PROPERTY(QString note READ note NOTIFY note_changed)

public:
    static constexpr int kNoteMilliseconds = 4000;

    explicit Scope_Data(QObject* parent = nullptr);

    QQmlListProperty<QObject> plot_items();
    const QList<QObject*>& plotItems() const { return m_plot_items; }

    Axis* horizontal_axis() { return &m_horizontal_axis; }
    Axis* vertical_axis() { return &m_vertical_axis; }
    Axis* color_axis() { return &m_color_axis; }

    bool show_color_axis() const { return m_show_color_axis; }
    void setShowColorAxis(bool show);
    bool show_legend() const { return m_show_legend; }
    void setShowLegend(bool show);
    QString note() const { return m_note; }
    // Shows `text` until `ms` have passed, the next note or clear_note.
    void show_note(const QString& text, int ms = kNoteMilliseconds);
    void clear_note();

public slots:
    // Appends the item and makes this model its parent.
    void add_plot_item(QObject* item);
    // Inserts before `index` (at or past the end: appends); the parent stays.
    void insert_plot_item(int index, QObject* item);
    // Takes the item out of the list without deleting or re-parenting it.
    void remove_plot_item(QObject* item);

signals:
    void plot_items_changed();
    void show_color_axis_changed(bool show);
    void show_legend_changed(bool show);
    void note_changed();

private slots:
    // An item deleted while listed leaves the list instead of dangling.
    void forgetItem(QObject* item);

private:
    void watch(QObject* item);

    QList<QObject*> m_plot_items;
    Axis m_horizontal_axis;
    Axis m_vertical_axis;
    Axis m_color_axis;
    bool m_show_color_axis = false;
    bool m_show_legend = true;
    QString m_note;
    QTimer* m_note_timer = nullptr;  // a child, made for the first note
};

}  // namespace veltrane::plotting
