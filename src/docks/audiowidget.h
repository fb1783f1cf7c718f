#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "core/array2d.h"
#include "core/settingsstore.h"

class QAction;

namespace veltrane::audio {
class AudioBuffer;
}

namespace veltrane::docks {

// What exported numbers are, as ordered key/value pairs: keys in snake_case
// with their unit where they have one (as the CSV columns), values as a
// reader needs them to interpret the file: level reference, weighting,
// averaging, transform sizes, band definitions. A non-finite number stands
// for itself; the manifest writes it as null.
using ExportInfo = std::vector<std::pair<QString, QJsonValue>>;

// What every analysis widget of a dock offers. A dock calls, in order:
// constructor(main window), view_model(), set_buffer(), restoreState() when
// remembered settings exist, qml_file_name() to build the view; then
// handle_new_data() for every captured block and canvasUpdate() on every
// visible display tick; saveState() when the layout is saved or the widget
// leaves; cleanup() just before deletion. pause/restart/cleanup, the
// export and the actions are optional.
// Thread contract: GUI thread only.
class AudioWidget : public QObject {
    Q_OBJECT
public:
    explicit AudioWidget(QObject* parent) : QObject(parent) {}

    // The object the widget's view binds to. It lives as long as the widget
    // (as a rule its child): a dock deletes the view before the widget.
    virtual QObject* view_model() = 0;
    // Plain file name of the view in the view directory.
    virtual QString qml_file_name() const = 0;
    virtual void set_buffer(audio::AudioBuffer* buffer) = 0;

    // Own keys only; never "type", which the dock writes beside them.
    virtual void saveState(SettingsStore& settings) = 0;
    virtual void restoreState(const SettingsStore& settings) = 0;

    // The view's current data as CSV (see CsvWriter), header included.
    // Optional: a widget with data to give says so in exports_data.
    virtual bool exports_data() const { return false; }
    virtual std::string export_csv() const { return {}; }
    // What the numbers of export_csv are, beginning with "view" (the view's
    // name); the dock and the program add their own facts around it.
    virtual ExportInfo export_info() const { return {}; }

    // Commands of this view beyond the dock's own (hold a reference, ...),
    // offered in the control bar's menu below the export items, in this
    // order. The widget owns them and keeps their text and enabled state
    // current; the list is read when the widget is shown. Optional.
    virtual QList<QAction*> actions() const { return {}; }

    virtual void pause() {}
    virtual void restart() {}
    // Releases what deletion alone would not (an open output stream).
    virtual void cleanup() {}

public slots:
    // One captured block, channels x 512 frames; the history already holds it.
    virtual void handle_new_data(const veltrane::Array2D& block) = 0;
    virtual void canvasUpdate() = 0;
    // `checked` is always false.
    virtual void settings_called(bool checked) = 0;
};

}  // namespace veltrane::docks
