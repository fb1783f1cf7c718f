#pragma once

#include <map>
#include <memory>
#include <optional>

#include <spdlog/logger.h>
#include <QList>
#include <QObject>
#include <QPointF>

#include "core/settingsstore.h"

class QQuickItem;
class QSettings;

namespace veltrane::docks {

class Dock;
class DockHost;
class TileLayout;

// More docks than this make the window unusable (each costs its views, its
// models and a share of every frame); a settings file listing more shows
// the first ones.
inline constexpr int kMaxDocks = 64;

// Whether `name` can be a dock's group under "Docks": a name that the
// settings store reads as a path ("/", "a/b", a backslash), or that is one
// of the group's own keys, would reach into other docks' settings; removing
// "Docks/" + "/" removes every dock.
bool is_valid_dock_name(const QString& name);

// The ordered list of docks in the main area, the settings each widget kind
// had when it last left the screen, and the stack of closed widget ids.
// Saves and restores the layout in the store's group "Docks".
// GUI thread only.
class DockManager : public QObject {
    Q_OBJECT
public:
    DockManager(DockHost* host, QQuickItem* tile_layout);

    // Persist and rebuild the layout; `settings` is positioned at "Docks".
    void saveState(QSettings& settings);
    void restoreState(QSettings& settings);

    void close_dock(Dock* dock);
    // Every dock, at once and in order, for the program's end (after the
    // layout was saved): nothing is remembered and nothing is left for a
    // later event loop to delete.
    void take_down_all();
    // The dock whose tile holds `scenePos` (in the main view), or none.
    Dock* dock_at(QPointF scenePos) const;
    void movePrevious(Dock* dock);
    void moveNext(Dock* dock);
    void pause();
    void restart();

    QList<Dock*> docks;
    std::map<int, std::shared_ptr<RememberedSettings>> last_settings;
    QList<int> last_widget_stack;
    TileLayout* dock_layout = nullptr;

signals:
    // Something the user should read (the dock limit), shown without blocking.
    void notice(const QString& text);

public slots:
    // A dock that cannot be built is not added; the failure goes to the
    // process-wide handler. At kMaxDocks, nothing is added.
    void new_dock();
    // Repaints every dock, only while the main window is visible.
    void canvasUpdate();

private:
    Dock* create_dock(const QString& name, std::optional<int> widgetId);
    void add_dock();

    DockHost* m_host;
    std::shared_ptr<spdlog::logger> m_logger;
};

}  // namespace veltrane::docks
