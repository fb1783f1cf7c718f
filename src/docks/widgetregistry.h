#pragma once

#include <functional>
#include <vector>

#include <QString>

class QObject;

namespace veltrane::docks {

class AudioWidget;

// Creates a widget with the given parent (the main window).
using WidgetFactory = std::function<AudioWidget*(QObject* parent)>;

struct WidgetEntry {
    int Id;
    QString Class;
    QString Name;
    // Installed by the module that implements the class; empty until then,
    // in which case a dock shows a placeholder for the id.
    WidgetFactory factory;
};

// The fixed table, in selector order.
const std::vector<WidgetEntry>& widget_registry();
std::vector<int> widgetIds();
// The entry of `id`; an id outside the table gives the first entry.
const WidgetEntry& getWidgetById(int id);
bool isWidgetId(int id);
// Position of `id` in the table, or -1.
int widgetIndex(int id);

// Installs the factory of a table entry (by its id). Called once per class
// at start-up, before the first dock is created; tests may replace one.
void registerWidgetFactory(int id, WidgetFactory factory);

// The widget ids of the docks of a first launch.
inline const std::vector<int> DEFAULT_DOCKS = {2, 3, 4};

}  // namespace veltrane::docks
