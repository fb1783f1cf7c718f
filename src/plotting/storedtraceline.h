#pragma once

#include <QObject>

#include "plotting/storedtrace.h"

namespace veltrane::plotting {

class CoordinateTransform;
class Curve;
class Scope_Data;

// Draws a StoredTrace on a bar plot: a thin line along the tops the bars
// had, listed just beneath the live bars (so they cover it where they reach
// higher) and named in the legend, which shows only while a trace is held.
// The line is static: its geometry is built when a trace is held or an axis
// changes (rebuild), never per frame.
// GUI thread only.
class StoredTraceLine {
public:
    // `horizontal` and `vertical` map Hz and dB to fractions of the plot and
    // must outlive this line; `beneath` is the plot item the line is listed
    // under while held.
    StoredTraceLine(Scope_Data* model, const CoordinateTransform& horizontal,
                    const CoordinateTransform& vertical, QObject* beneath);

    // An empty trace holds nothing.
    void hold(StoredTrace trace);
    void clear();
    bool held() const { return !m_trace.empty(); }
    // A trace taken at other settings (another FFT size, other bands) is
    // kept but not drawn: its legend entry names it with `note` ("taken at
    // 8192 points") until shown again or cleared.
    void hide(const QString& note);
    void show();
    bool hidden() const { return m_hidden; }
    const StoredTrace& trace() const { return m_trace; }

    // After either transform changed.
    void rebuild();
    // The plot item the line is listed under from now on (relisted there
    // while held).
    void set_beneath(QObject* beneath);

    Curve* curve() const { return m_curve; }

private:
    Scope_Data* m_model;
    const CoordinateTransform& m_horizontal;
    const CoordinateTransform& m_vertical;
    QObject* m_beneath;
    Curve* m_curve;  // the model's child
    StoredTrace m_trace;
    bool m_hidden = false;
    // Geometry scratch, kept between rebuilds.
    std::vector<double> m_x, m_y, m_fractions;
};

}  // namespace veltrane::plotting
