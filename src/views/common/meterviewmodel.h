#pragma once

#include <QString>

#include "plotting/scopedata.h"

namespace veltrane::views {

// What the view models of the measuring meters (sound level, loudness)
// share besides their plot: the state of their measurement log, and the
// view's Reset and "Log to file" buttons, which the widget acts on.
// GUI thread only.
class MeterViewModel : public plotting::Scope_Data {
    Q_OBJECT
    // Whether the log runs, and what it last said (its file, or why it
    // stopped).
    Q_PROPERTY(bool logging READ logging NOTIFY log_changed)
    Q_PROPERTY(QString log_message READ log_message NOTIFY log_changed)
    Q_PROPERTY(bool log_failed READ log_failed NOTIFY log_changed)

public:
    explicit MeterViewModel(QObject* parent = nullptr) : Scope_Data(parent) {}

    bool logging() const { return m_logging; }
    QString log_message() const { return m_log_message; }
    bool log_failed() const { return m_log_failed; }
    void set_log(bool logging, const QString& message, bool failed);

    Q_INVOKABLE void reset() { emit reset_requested(); }
    Q_INVOKABLE void toggle_logging() { emit logging_toggle_requested(); }

signals:
    void log_changed();
    void reset_requested();
    void logging_toggle_requested();

private:
    bool m_logging = false;
    QString m_log_message;
    bool m_log_failed = false;
};

}  // namespace veltrane::views
