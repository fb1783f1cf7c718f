/*
 * Holds a plot view's ordered item list, three axes, two display flags and a timed note. Items
 * enter through add, which re-parents them, or insert, which does not. They leave through remove,
 * or when destroyed, which a per-item destroyed connection catches. Every change to the list emits
 * plot_items_changed.
 */
#include "plotting/scopedata.h"

#include <QTimer>

#include "core/property.h"
#include "plotting/readonlylist.h"

namespace veltrane::plotting {

Scope_Data::Scope_Data(QObject* parent)
    : QObject(parent), m_horizontal_axis(this), m_vertical_axis(this), m_color_axis(this) {}

QQmlListProperty<QObject> Scope_Data::plot_items() {
    return read_only_list(this, &m_plot_items);
}

void Scope_Data::setShowColorAxis(bool show) {
    set_if_changed(m_show_color_axis, show, [&] { emit show_color_axis_changed(show); });
}

void Scope_Data::setShowLegend(bool show) {
    set_if_changed(m_show_legend, show, [&] { emit show_legend_changed(show); });
}

void Scope_Data::show_note(const QString& text, int ms) {
    if (!m_note_timer) {
        m_note_timer = new QTimer(this);
        m_note_timer->setSingleShot(true);
        connect(m_note_timer, &QTimer::timeout, this, &Scope_Data::clear_note);
    }
    // The single-shot timer restarts on each note, so a new note gets its full time and the
    // earlier timeout cannot clear it early.
    m_note_timer->start(ms);
    set_if_changed(m_note, text, [&] { emit note_changed(); });
}

void Scope_Data::clear_note() {
    if (m_note_timer)
        m_note_timer->stop();
    set_if_changed(m_note, QString(), [&] { emit note_changed(); });
}

void Scope_Data::watch(QObject* item) {
    // UniqueConnection keeps a single connection per item, however many times the item is added or
    // inserted.
    connect(item, &QObject::destroyed, this, &Scope_Data::forgetItem, Qt::UniqueConnection);
}

void Scope_Data::forgetItem(QObject* item) {
    if (m_plot_items.removeAll(item) > 0)
        emit plot_items_changed();
}

void Scope_Data::add_plot_item(QObject* item) {
    if (!item)
        return;
    item->setParent(this);
    watch(item);
    m_plot_items.append(item);
    emit plot_items_changed();
}

void Scope_Data::insert_plot_item(int index, QObject* item) {
    if (!item)
        return;
    if (index < 0)
        index = 0;
    if (index > m_plot_items.size())
        index = m_plot_items.size();
    watch(item);
    m_plot_items.insert(index, item);
    emit plot_items_changed();
}

void Scope_Data::remove_plot_item(QObject* item) {
    if (!m_plot_items.removeOne(item))
        return;
    // An item listed more than once stays watched until its last entry is removed.
    if (!m_plot_items.contains(item))
        disconnect(item, &QObject::destroyed, this, &Scope_Data::forgetItem);
    emit plot_items_changed();
}

}  // namespace veltrane::plotting
