#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plotting/coordinatetransform.h"
#include "plotting/peakhold.h"

namespace veltrane::plotting {
class Curve;
class FilledCurve;
class StoredTraceLine;
class HistPlot_Data;
struct StoredTrace;
}  // namespace veltrane::plotting

namespace veltrane::views {

class CalibratedAxis;

// Turns band levels into what HistPlot.qml draws: bars between the band edges
// on a fixed logarithmic axis, held peaks behind them and the bands' nominal
// labels above them.
// Thread contract: GUI thread only.
class HistPlot : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinFrequency = 44.0;
    static constexpr double kMaxFrequency = 22000.0;

    explicit HistPlot(QObject* parent);
    ~HistPlot() override;

    QString qml_file_name() const { return QStringLiteral("HistPlot.qml"); }
    plotting::HistPlot_Data* view_model() const { return m_view_model; }

    // Either order; the lower bound is the bars' floor.
    void setspecrange(double spec_min, double spec_max);
    void setweighting(int weighting);
    // Lower and upper band edges and exact mid-band frequencies in Hz, band
    // names and levels in dB, one entry per band, ascending.
    void setdata(std::span<const double> fl, std::span<const double> fh, std::span<const double> fm,
                 const QStringList& fc, std::span<const double> y);
    void draw() {}

    // The bands on screen as CSV: band_low_hz,band_high_hz,mid_band_hz,
    // label,level_db,peak_db, one row per band of the last levels shown, and reference_db
    // while a reference is held. Levels at a band's `floor_db` (the level of
    // no power), when given for every band, read -inf.
    std::string export_csv(std::span<const double> floor_db = {}) const;

    // The reference: the last levels shown, as a line behind the bars,
    // taken at `bands_per_octave` with `weighting`. Nothing is held before
    // levels were shown.
    void hold_reference(int bands_per_octave, int weighting);
    // A stored reference: band edges in Hz and one level per band.
    void set_reference(std::span<const double> fl, std::span<const double> fh, std::span<const double> y,
                       int bands_per_octave, int weighting);
    // With a note in the view when a reference was held.
    void clear_reference(const QString& note = {});
    // A note in the view for a few seconds.
    void show_note(const QString& note);
    // A held reference of another band count is kept, hidden with a note
    // in its legend entry, until its band count is chosen again (shown) or
    // it is cleared.
    void hide_reference(const QString& note);
    void show_reference();
    bool reference_hidden() const;
    // Whether a reference is held, shown or hidden.
    bool reference_kept() const;
    // Levels of the reference as drawn, empty when none is shown.
    const std::vector<double>& reference() const;
    const plotting::StoredTrace& reference_trace() const;
    std::size_t shown_bands() const { return m_levels.size(); }
    plotting::Curve* reference_curve() const;

    plotting::FilledCurve* signal_curve() const { return m_signal_curve; }
    plotting::FilledCurve* peak_curve() const { return m_peak_curve; }
    const plotting::PeakHold& peaks() const { return m_peaks; }

private:
    // Heights from the top of the plot (0) to its bottom (1).
    std::vector<double> heights(std::span<const double> levels) const;
    // Pointer read-out of the horizontal axis: the frequency and its band.
    QString track_frequency(double frequency) const;

    plotting::HistPlot_Data* m_view_model;
    CalibratedAxis* m_level_axis = nullptr;
    int m_weighting = 1;
    plotting::FilledCurve* m_peak_curve;
    plotting::FilledCurve* m_signal_curve;
    plotting::PeakHold m_peaks;
    plotting::CoordinateTransform m_vertical;
    plotting::CoordinateTransform m_horizontal;

    // Bar edges in fractions of the width, kept while the band layout holds.
    std::vector<double> m_fl, m_fh, m_fm;
    std::vector<double> m_left, m_right, m_centres;
    QStringList m_band_labels;
    std::vector<double> m_levels;  // the last shown
    std::unique_ptr<plotting::StoredTraceLine> m_reference;
};

}  // namespace veltrane::views
