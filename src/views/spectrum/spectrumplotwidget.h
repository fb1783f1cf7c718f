#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plotting/coordinatetransform.h"
#include "plotting/peakhold.h"
#include "scales/frequencyscale.h"
#include "views/spectrum/spectrumdata.h"

namespace veltrane::plotting {
class Curve;
class FilledCurve;
class StoredTraceLine;
struct StoredTrace;
}  // namespace veltrane::plotting

namespace veltrane::views {

class CalibratedAxis;

// Turns a dB spectrum into what Spectrum.qml draws: bars between the bin
// edges, falling peak markers behind them, and the max-frequency and pitch
// labels, all in fractions of the plot area.
// Thread contract: GUI thread only.
class SpectrumPlotWidget : public QObject {
    Q_OBJECT
public:
    // Where the bars start: the bottom of the plot, or the height of 0 dB
    // (for a difference between channels).
    enum class Baseline { PLOT_BOTTOM, DATA_ZERO };

    static constexpr double kLastRightEdge = 24000.0;
    static constexpr double kFirstLeftEdge = 1e-10;

    explicit SpectrumPlotWidget(QObject* parent);
    ~SpectrumPlotWidget() override;

    QString qml_file_name() const { return QStringLiteral("Spectrum.qml"); }
    Spectrum_Data* view_model() const { return m_view_model; }

    void setfreqscale(const scales::FrequencyScale& scale);
    // The caller orders the bounds.
    void setfreqrange(double minfreq, double maxfreq);
    // Either order.
    void setspecrange(double spec_min, double spec_max);
    void setweighting(int weighting);
    // A difference of channels: levels relative, no calibration offset.
    void set_relative_levels(bool relative);
    void set_level_scale(int scale);
    void setShowFreqLabel(bool show);
    void setShowPitchLabel(bool show);
    void set_peaks_enabled(bool enabled);
    // A line through the bin centres in place of the bars and their peak
    // markers (a smoothed spectrum reads as a curve).
    void set_line_style(bool line);
    bool line_style() const { return m_line_style; }
    plotting::Curve* line_curve() const { return m_line_curve; }
    // The argument is not used: each only picks the baseline.
    void set_baseline_displayUnits(double value);
    void set_baseline_dataUnits(double value);

    // x: bin frequencies in Hz (ascending, the first 0), y: dB per bin, and
    // the two label frequencies in Hz. Ignored while paused.
    void setdata(std::span<const double> x, std::span<const double> y, double fmax, double fpitch);

    void pause() { m_paused = true; }
    void restart() { m_paused = false; }
    void draw() {}
    void canvasUpdate() {}

    // The spectrum on screen as CSV: frequency_hz,level_db,peak_db, one row
    // per bin of the last spectrum shown (empty peaks while they are off),
    // and reference_db while a reference is held. With `floor_db`, the
    // level of no power in the bin at a frequency, levels at it read -inf.
    std::string export_csv(const std::function<double(double)>& floor_db = {}) const;

    // The reference: the last spectrum shown, as a line behind the bars,
    // taken at FFT size `fft_size` with `weighting` (0 for none). Nothing is
    // held before a spectrum was shown.
    void hold_reference(int fft_size, int weighting);
    // A stored reference: x the bin frequencies, y one level per bin.
    void set_reference(std::span<const double> x, std::span<const double> y, int fft_size, int weighting);
    // With a note in the view when a reference was held.
    void clear_reference(const QString& note = {});
    // A held reference of another FFT size is kept, hidden with a note in
    // its legend entry ("taken at 8192 points"), until the size is its own
    // again (shown) or it is cleared.
    void hide_reference(const QString& note);
    void show_reference();
    bool reference_hidden() const;
    // Whether a reference is held, shown or hidden.
    bool reference_kept() const;
    // Levels of the reference as drawn, empty when none is shown.
    const std::vector<double>& reference() const;
    const plotting::StoredTrace& reference_trace() const;
    std::size_t shown_bins() const { return m_y.size(); }
    plotting::Curve* reference_curve() const;

    // "187.5 Hz" below 200 Hz, "1000 Hz" (nearest, ties to even) above.
    static QString fmax_text(double fmax);

    // The pitch of the label in Hz (NaN without one).
    double fpitch() const { return m_fpitch; }
    bool paused() const { return m_paused; }
    bool peaks_enabled() const { return m_peaks_enabled; }
    Baseline baseline() const { return m_baseline; }
    plotting::FilledCurve* signal_curve() const { return m_signal_curve; }
    plotting::FilledCurve* peak_curve() const { return m_peak_curve; }
    const plotting::PeakHold& peak_hold() const { return m_peaks; }
    const plotting::CoordinateTransform& vertical_transform() const { return m_vertical; }
    const plotting::CoordinateTransform& horizontal_transform() const { return m_horizontal; }

private:
    double baseline_fraction() const;
    // Bar edges as fractions of the width, rebuilt only when the bins, the
    // scale or the range change.
    void update_edges(std::span<const double> x);
    // Bar edges in Hz around bins at x.
    static void bin_edges(std::span<const double> x, std::vector<double>& left, std::vector<double>& right);
    // Labels, bars and peak markers of the last spectrum on the current axes
    // (no peak update): a paused display stays true to its axes.
    void show_last();

    Spectrum_Data* m_view_model;  // a child: lives as long as this plot
    CalibratedAxis* m_level_axis = nullptr;
    int m_weighting = 0;
    int m_level_scale = 0;
    plotting::FilledCurve* m_signal_curve;
    plotting::FilledCurve* m_peak_curve;
    Baseline m_baseline = Baseline::PLOT_BOTTOM;
    bool m_paused = false;
    bool m_peaks_enabled = true;
    bool m_line_style = false;
    plotting::Curve* m_line_curve;  // the model's child
    plotting::PeakHold m_peaks;
    plotting::CoordinateTransform m_vertical{0.0, 1.0, 1.0, 0.0, 0.0};
    plotting::CoordinateTransform m_horizontal{0.0, 22000.0, 1.0, 0.0, 0.0};

    std::vector<double> m_edges_x;  // the bins the edges belong to
    bool m_edges_valid = false;
    std::vector<double> m_left;
    std::vector<double> m_right;
    std::vector<double> m_y;  // the last spectrum shown, with its labels
    double m_fmax = 0.0;
    double m_fpitch = 0.0;
    std::unique_ptr<plotting::StoredTraceLine> m_reference;
};

}  // namespace veltrane::views
