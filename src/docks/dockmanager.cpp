/*
 * Keeps the ordered list of docks and rebuilds it from the settings. restoreState reads the dock
 * names and each dock's group, create_dock builds every Dock against the host, and saveState
 * writes the same keys back. Closing a dock stores its settings in last_settings under its widget
 * id and pushes that id on last_widget_stack; add_dock pops the top id and restores those settings
 * into the new dock, so a closed view comes back as it was left. Repaint, pause and restart go to
 * every dock in list order.
 */
#include "docks/dockmanager.h"

#include <QQuickItem>

#include <algorithm>
#include <limits>
#include <utility>

#include <QScopeGuard>
#include <QSettings>
#include <QWidget>

#include "core/guard.h"
#include "core/log.h"
#include "docks/dock.h"
#include "docks/dockhost.h"
#include "docks/tilelayout.h"
#include "docks/widgetregistry.h"

namespace veltrane::docks {

namespace {
// The number after the first blank of a dock name, if there is one and the
// next number fits too (names come from the settings file, untrusted).
std::optional<int> dock_number(const QString& name) {
    const int blank = name.indexOf(' ');
    if (blank < 0)
        return std::nullopt;
    bool ok = false;
    const int n = name.mid(blank + 1).toInt(&ok);
    // A number equal to the int maximum is refused so that add_dock's number + 1 cannot overflow;
    // "Dock 7" gives 7, while "central" and "Dock x" give none.
    return ok && n < std::numeric_limits<int>::max() ? std::optional<int>(n) : std::nullopt;
}
}  // namespace

bool is_valid_dock_name(const QString& name) {
    static const QStringList reserved{QStringLiteral("dockNames"), QStringLiteral("widgetIdStack"),
                                      QStringLiteral("lastSettings")};
    // The reserved names are the keys that saveState writes beside the dock groups in the same
    // "Docks" group.
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !reserved.contains(name);
}

// dock_layout is null when the item is not a TileLayout; the moves then reorder only the list.
DockManager::DockManager(DockHost* host, QQuickItem* tile_layout)
    : QObject(host->hostWindow()),
      dock_layout(qobject_cast<TileLayout*>(tile_layout)),
      m_host(host),
      m_logger(logging::get("veltrane.dockmanager")) {}

Dock* DockManager::create_dock(const QString& name, std::optional<int> widgetId) {
    return new Dock(m_host, name, m_host->hostQmlEngine(), widgetId);
}

void DockManager::new_dock() {
    guarded([&] { add_dock(); });
}

void DockManager::add_dock() {
    if (docks.size() >= kMaxDocks) {
        m_logger->warn("No new dock: {} docks are the most Veltrane shows", kMaxDocks);
        emit notice(
            QStringLiteral("Veltrane shows at most %1 docks. Close one to add another.").arg(kMaxDocks));
        return;
    }
    // Names without a usable number (the migrated "central" dock) take no
    // part; the largest number plus one is then never in use.
    int number = 0;
    bool any = false;
    // With docks "central", "Dock 2" and "Dock 5" the new name is "Dock 6"; with no numbered dock
    // it is "Dock 1".
    for (Dock* dock : docks) {
        if (const auto n = dock_number(dock->objectName())) {
            number = any ? std::max(number, *n) : *n;
            any = true;
        }
    }
    number = any ? number + 1 : 1;
    const auto in_use = [&](const QString& name) {
        return std::any_of(docks.begin(), docks.end(), [&](Dock* d) { return d->objectName() == name; });
    };
    QString name = QStringLiteral("Dock %1").arg(number);
    // Steps on, wrapping from the int maximum to 1, until a free name turns up; at most kMaxDocks
    // names are taken, so the loop ends.
    while (in_use(name)) {
        number = number == std::numeric_limits<int>::max() ? 1 : number + 1;
        name = QStringLiteral("Dock %1").arg(number);
    }

    // The stack and the list change only once the dock stands.
    std::optional<int> widgetId;
    std::shared_ptr<RememberedSettings> restore;
    // The top of the stack is the id closed last, and its remembered settings, when there are any,
    // go into the new dock.
    if (!last_widget_stack.isEmpty()) {
        widgetId = last_widget_stack.last();
        if (auto it = last_settings.find(*widgetId); it != last_settings.end())
            restore = it->second;
    }

    Dock* dock = create_dock(name, widgetId);
    // When restoring fails, the half-built dock is taken down and rethrown past; the stack keeps
    // its id, so the next attempt offers the same view again.
    try {
        if (restore)
            dock->restoreState(*restore);
    } catch (...) {
        dock->deleteLater();
        dock->cleanup();
        throw;
    }
    // Popped only when an id came from the stack; an empty stack lets the Dock pick its default.
    if (widgetId)
        last_widget_stack.removeLast();
    docks.append(dock);
}

void DockManager::close_dock(Dock* dock) {
    if (!docks.contains(dock))
        return;
    auto remembered = std::make_shared<RememberedSettings>();
    dock->saveState(*remembered);
    // A dock without an id counts as the first registry id. The map keeps only the latest settings
    // per id, but the id is pushed on every close: after two docks of one kind close, both come
    // back with the later settings.
    const int id = dock->widgetId.value_or(widgetIds().front());
    last_settings[id] = remembered;
    last_widget_stack.append(id);
    // Leaving the list before deletion is what makes canvasUpdate's contains check skip this dock.
    docks.removeOne(dock);
    dock->deleteLater();
    dock->cleanup();
}

void DockManager::take_down_all() {
    // The list is emptied first, so nothing sees a half-removed dock through it; each dock is
    // deleted directly, with no event loop needed.
    for (Dock* dock : std::exchange(docks, {})) {
        dock->take_down();
        delete dock;
    }
}

void DockManager::movePrevious(Dock* dock) {
    // Nothing happens for the first dock (0) or one not in the list (-1). For i = 2 the layout
    // moves tile 2 first, then list entries 1 and 2 swap, keeping both in the same order.
    const int i = docks.indexOf(dock);
    if (i <= 0)
        return;
    if (dock_layout)
        dock_layout->movePrevious(i);
    docks.swapItemsAt(i - 1, i);
}

void DockManager::moveNext(Dock* dock) {
    const int i = docks.indexOf(dock);
    // Nothing happens for the last dock or one not in the list.
    if (i < 0 || i >= docks.size() - 1)
        return;
    if (dock_layout)
        dock_layout->moveNext(i);
    docks.swapItemsAt(i, i + 1);
}

void DockManager::canvasUpdate() {
    if (!m_host->hostWindow()->isVisible())
        return;
    // One failing widget neither stops the others nor the rest of the tick.
    // The failure notice runs an event loop, in which docks may close.
    // A shared copy (no allocation unless the list changes meanwhile); a
    // closed dock leaves the list before it can be deleted.
    const QList<Dock*> current = docks;
    for (Dock* dock : current) {
        if (docks.contains(dock))
            guarded([&] { dock->canvasUpdate(); });
    }
}

void DockManager::pause() {
    for (Dock* dock : docks)
        dock->pause();
}

Dock* DockManager::dock_at(QPointF scenePos) const {
    // The first dock in list order whose tile, mapped to scene coordinates, holds the point; docks
    // without a tile view are skipped.
    for (Dock* dock : docks) {
        QQuickItem* tile = dock->dock_qml;
        if (tile && tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height())).contains(scenePos))
            return dock;
    }
    return nullptr;
}

void DockManager::restart() {
    for (Dock* dock : docks)
        dock->restart();
}

void DockManager::saveState(QSettings& settings) {
    QStringList names;
    for (Dock* dock : docks)
        names << dock->objectName();
    // The names come first, in list order, so restoreState rebuilds the same order.
    settings.setValue("dockNames", names);

    for (Dock* dock : docks) {
        settings.beginGroup(dock->objectName());
        QSettingsStore store(settings);
        dock->saveState(store);
        settings.endGroup();
    }

    QVariantList stack;
    for (int id : last_widget_stack)
        stack << id;
    settings.setValue("widgetIdStack", stack);

    settings.beginGroup("lastSettings");
    for (const auto& [id, remembered] : last_settings) {
        // Each remembered widget kind gets a subgroup named by its id, which restoreState parses
        // back with toInt.
        settings.beginGroup(QString::number(id));
        for (const QString& key : remembered->allKeys())
            settings.setValue(key, remembered->value(key));
        settings.endGroup();
    }
    settings.endGroup();
}

void DockManager::restoreState(QSettings& settings) {
    QSettingsStore store(settings);
    // A missing "dockNames" key is taken as the first launch.
    if (settings.contains("dockNames")) {
        const QStringList listed = store.value<QStringList>("dockNames", {});
        int left_out = 0;
        for (const QString& name : listed) {
            if (!is_valid_dock_name(name)) {
                m_logger->warn("Dock name \"{}\" in the settings cannot name a dock: left out",
                               name.toStdString());
                continue;
            }
            if (std::any_of(docks.begin(), docks.end(), [&](Dock* d) { return d->objectName() == name; }))
                continue;  // a repeated dock would share another's group
            if (docks.size() >= kMaxDocks) {
                ++left_out;
                continue;
            }
            settings.beginGroup(name);
            // Leaves the group also when a view file fails.
            const auto endGroup = qScopeGuard([&] { settings.endGroup(); });
            QSettingsStore dockStore(settings);
            // A group without "type" opens widget id 0; the dock is in the list before its own
            // settings are read.
            Dock* dock = create_dock(name, dockStore.value<int>("type", 0));
            docks.append(dock);
            dock->restoreState(dockStore);
        }
        if (left_out > 0) {
            m_logger->warn("The settings list {} docks; the first {} are shown, {} are left out",
                           docks.size() + left_out, docks.size(), left_out);
            emit notice(QStringLiteral("The settings list %1 docks, more than the %2 that Veltrane shows. "
                                       "The first %2 are shown; the other %3 are left out and are not kept.")
                            .arg(docks.size() + left_out)
                            .arg(kMaxDocks)
                            .arg(left_out));
        }
    } else {
        m_logger->info("First launch, display a default set of docks");
        for (std::size_t i = 0; i < DEFAULT_DOCKS.size(); ++i)
            docks.append(create_dock(QStringLiteral("Dock %1").arg(i), DEFAULT_DOCKS[i]));
    }

    // The stack is replaced as a whole, not merged with ids already held.
    last_widget_stack.clear();
    for (int id : store.value<QList<int>>("widgetIdStack", {}))
        last_widget_stack.append(id);

    settings.beginGroup("lastSettings");
    for (const QString& group : settings.childGroups()) {
        bool ok = false;
        const int id = group.toInt(&ok);
        // Subgroups whose names are not integers are skipped; an id already in the map gets a
        // fresh store with every key of its group.
        if (!ok)
            continue;
        auto remembered = std::make_shared<RememberedSettings>();
        settings.beginGroup(group);
        for (const QString& key : settings.allKeys())
            remembered->setValue(key, settings.value(key));
        settings.endGroup();
        last_settings[id] = remembered;
    }
    settings.endGroup();
}

}  // namespace veltrane::docks
