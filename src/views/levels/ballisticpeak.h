#pragma once

#include <QObject>

namespace veltrane::views {

// A peak-hold marker on the meter scale. Every write is one step: a rise is
// taken at once and then held for PEAK_FALLOFF further writes; after that the
// marker falls by a factor that squares on every step, so it lingers and then
// drops within a few blocks. GUI thread only.
class BallisticPeak : public QObject {
    Q_OBJECT
    Q_PROPERTY(double peak_iec READ peak_iec WRITE set_peak_iec NOTIFY peak_changed)

public:
    // Per-step factor of the first fall-back step; deliberately this close to 1.
    static constexpr double PEAK_DECAY_RATE = 0.999999994;
    // Writes for which a new peak is held.
    static constexpr int PEAK_FALLOFF = 32;

    explicit BallisticPeak(QObject* parent = nullptr);

    double peak_iec() const { return m_peak_iec; }
    // Runs one hold-and-fall step with the level `iec`.
    void set_peak_iec(double iec);
    // Drops the marker to the bottom of the scale at once (no signal).
    void reset();

    // Writes the current peak has been held for.
    int peak_hold_counter = 0;
    // Factor of the next fall-back step.
    double peak_decay_factor = PEAK_DECAY_RATE;

signals:
    void peak_changed(double iec);

private:
    double m_peak_iec = 0.0;
};

}  // namespace veltrane::views
