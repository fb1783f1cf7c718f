#pragma once

#include <QString>
#include <QVariantList>

#include "plotting/scopedata.h"

namespace veltrane::views {

// The spectrum view's model: the plot with its bars, plus the texts and
// horizontal positions (fractions of the plot width) of the max-frequency
// and pitch labels. GUI thread only.
class Spectrum_Data : public plotting::Scope_Data {
    Q_OBJECT
    Q_PROPERTY(QString fmaxValue READ fmaxValue NOTIFY fmax_changed)
    Q_PROPERTY(double fmaxLogicalValue READ fmaxLogicalValue NOTIFY fmax_changed)
    Q_PROPERTY(QString fpitchDisplayText READ fpitchDisplayText NOTIFY fpitch_changed)
    Q_PROPERTY(double fpitchValue READ fpitchValue NOTIFY fpitch_changed)
    Q_PROPERTY(bool showFrequencyTracker READ showFrequencyTracker WRITE setShowFrequencyTracker NOTIFY
                   show_frequency_tracker_changed)
    Q_PROPERTY(bool showPitchTracker READ showPitchTracker WRITE setShowPitchTracker NOTIFY
                   show_pitch_tracker_changed)
    // The markers' positions (fractions of the plot width) and the read-out
    // texts of the markers, the peak list and the harmonics (empty while off).
    // The spectrum drawn as a line rather than bars.
    Q_PROPERTY(bool lineStyle READ lineStyle NOTIFY line_style_changed)
    Q_PROPERTY(QVariantList markerPositions READ markerPositions NOTIFY readouts_changed)
    Q_PROPERTY(QString markerText READ markerText NOTIFY readouts_changed)
    Q_PROPERTY(QString peakText READ peakText NOTIFY readouts_changed)
    Q_PROPERTY(QString harmonicText READ harmonicText NOTIFY readouts_changed)

public:
    explicit Spectrum_Data(QObject* parent = nullptr) : Scope_Data(parent) {}

    QString fmaxValue() const { return m_fmax_text; }
    double fmaxLogicalValue() const { return m_fmax_position; }
    QString fpitchDisplayText() const { return m_fpitch_text; }
    double fpitchValue() const { return m_fpitch_position; }
    bool showFrequencyTracker() const { return m_show_frequency_tracker; }
    bool showPitchTracker() const { return m_show_pitch_tracker; }

    // Each emits its notify signal once, only when the text or the position
    // changed.
    void setFmax(const QString& text, double position);
    void setFpitch(const QString& text, double position);
    void setShowFrequencyTracker(bool show);
    void setShowPitchTracker(bool show);

    bool lineStyle() const { return m_line_style; }
    void setLineStyle(bool line) {
        if (line != m_line_style) {
            m_line_style = line;
            emit line_style_changed();
        }
    }
    QVariantList markerPositions() const { return m_marker_positions; }
    QString markerText() const { return m_marker_text; }
    QString peakText() const { return m_peak_text; }
    QString harmonicText() const { return m_harmonic_text; }
    // Emits readouts_changed once, only when something changed.
    void setReadouts(const QVariantList& positions, const QString& markers, const QString& peaks,
                     const QString& harmonics);

    // The view's Reset (a shortcut over the plot): the average starts afresh.
    Q_INVOKABLE void resetAverage() { emit reset_average_requested(); }
    // A click on the plot at `fraction` of its width: a marker there, or
    // (with the right button) away with the one nearest.
    Q_INVOKABLE void placeMarker(double fraction) { emit marker_place_requested(fraction); }
    Q_INVOKABLE void removeMarker(double fraction) { emit marker_remove_requested(fraction); }

signals:
    void reset_average_requested();
    void marker_place_requested(double fraction);
    void marker_remove_requested(double fraction);
    void readouts_changed();
    void line_style_changed();
    void fmax_changed();
    void fpitch_changed();
    void show_frequency_tracker_changed(bool show);
    void show_pitch_tracker_changed(bool show);

private:
    QString m_fmax_text;
    double m_fmax_position = 0.0;
    QString m_fpitch_text;
    double m_fpitch_position = 0.0;
    bool m_show_frequency_tracker = true;
    bool m_show_pitch_tracker = true;
    bool m_line_style = false;
    QVariantList m_marker_positions;
    QString m_marker_text;
    QString m_peak_text;
    QString m_harmonic_text;
};

}  // namespace veltrane::views
