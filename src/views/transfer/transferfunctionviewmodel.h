#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "plotting/scopedata.h"

namespace veltrane::views {

// What TransferFunction.qml binds to: the three plots (magnitude, phase,
// coherence; each lists a stored trace, the dimmed trace and the live trace,
// in that order), the status line, the one-channel hint, whether a trace is
// stored, the read-out under the pointer, and the view's buttons.
// `revision` changes with every new result, so a read-out bound to it follows
// the data while the pointer rests. GUI thread only.
class TransferFunctionViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(veltrane::plotting::Scope_Data* magnitude READ magnitude CONSTANT)
    Q_PROPERTY(veltrane::plotting::Scope_Data* phase READ phase CONSTANT)
    Q_PROPERTY(veltrane::plotting::Scope_Data* coherence READ coherence CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY status_changed)
    Q_PROPERTY(QString channel_info READ channel_info NOTIFY channel_info_changed)
    Q_PROPERTY(bool stored READ stored NOTIFY stored_changed)
    Q_PROPERTY(int revision READ revision NOTIFY revision_changed)

public:
    using Readout = std::function<QString(double fraction)>;

    explicit TransferFunctionViewModel(QObject* parent = nullptr);

    plotting::Scope_Data* magnitude() const { return m_magnitude; }
    plotting::Scope_Data* phase() const { return m_phase; }
    plotting::Scope_Data* coherence() const { return m_coherence; }
    QString status() const { return m_status; }
    QString channel_info() const { return m_channel_info; }
    bool stored() const { return m_stored; }
    int revision() const { return m_revision; }

    // Each notifies only on a change.
    void set_status(const QString& text);
    void set_channel_info(const QString& text);
    void set_stored(bool stored);
    void bump_revision();
    void set_readout(Readout readout) { m_readout = std::move(readout); }

    // Frequency, magnitude, phase and coherence at a fraction of the plots'
    // width (the pointer's place); empty without data there.
    Q_INVOKABLE QString readout(double fraction) const { return m_readout ? m_readout(fraction) : QString(); }
    Q_INVOKABLE void reset() { emit reset_requested(); }
    Q_INVOKABLE void find_delay() { emit find_delay_requested(); }
    Q_INVOKABLE void store_trace() { emit store_requested(); }
    Q_INVOKABLE void clear_trace() { emit clear_requested(); }

signals:
    void status_changed();
    void channel_info_changed();
    void stored_changed();
    void revision_changed();
    void reset_requested();
    void find_delay_requested();
    void store_requested();
    void clear_requested();

private:
    plotting::Scope_Data* m_magnitude;  // children
    plotting::Scope_Data* m_phase;
    plotting::Scope_Data* m_coherence;
    QString m_status;
    QString m_channel_info;
    bool m_stored = false;
    int m_revision = 0;
    Readout m_readout;
};

}  // namespace veltrane::views
