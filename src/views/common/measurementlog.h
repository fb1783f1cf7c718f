#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/settingsstore.h"

class QAction;
class QWidget;

namespace veltrane::views {

class IntervalLog;

// A measuring view's "Log to file": the folder (stored beside the view's
// settings), the menu's "Log to file" and "Log folder..." actions, the
// IntervalLog while it runs and the timing of its rows in measured frames,
// so paused time leaves no rows. The view says what a row holds.
// Thread contract: GUI thread only.
class MeasurementLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 48000;

    // Files are "<prefix>-<start time>.csv"; the folder dialog opens over
    // `window`.
    MeasurementLog(QString prefix, QWidget* window, QObject* parent);
    ~MeasurementLog() override;

    QAction* toggle_action() const { return m_toggle; }
    QAction* folder_action() const { return m_choose; }

    QString folder() const { return m_folder; }
    // Any non-empty text; whether it can be written shows when a log starts.
    void set_folder(const QString& folder);
    void save(SettingsStore& settings) const;
    void restore(const SettingsStore& settings);

    // Seconds between rows, of measured time.
    void set_interval(double seconds);
    // Opens a file with these columns; false, with the reason shown, when
    // that fails.
    bool start(const QStringList& columns);
    void stop();
    bool active() const;
    QString file_path() const;

    // Counts `frames` measured; true when a row falls due.
    bool advance(std::int64_t frames);
    // The row that fell due; a failure stops the log with the reason shown.
    void write(const std::vector<double>& values);

signals:
    // The toggle action asks the view to start (it knows the columns) or stop.
    void toggle_requested(bool on);
    // What the view shows: whether it logs, a line about it, whether it failed.
    void state_changed(bool logging, const QString& message, bool failed);

private:
    void finish(const QString& message, bool failed);

    QString m_prefix;
    QWidget* m_window;
    QAction* m_toggle;  // a child
    QAction* m_choose;  // a child
    QString m_folder;
    std::unique_ptr<IntervalLog> m_log;
    std::int64_t m_interval_frames = kSampleRate;
    std::int64_t m_frames = 0;
    std::int64_t m_next = 0;
};

}  // namespace veltrane::views
