#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "docks/audiowidget.h"
#include "signal/octavefilters.h"
#include "signal/poweraverage.h"

class QDialog;

namespace veltrane::plotting {
class HistPlot_Data;
}

namespace veltrane::views {

class HistPlot;
class ViewSettings;

// Level of the first input channel in fractional-octave bands: the mean
// square of each band's signal, smoothed with the response time at the
// band's own rate (or, by the averaging setting, the mean over the last N
// updates or over every update since the last reset of each band's mean
// square in a block, or the maximum of the smoothed mean square since the
// last reset), in dB FS, optionally weighted at the band centre.
// Thread contract: GUI thread only.
class OctaveSpectrum_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultMin = -80.0;
    static constexpr double kDefaultMax = -20.0;
    static constexpr double kDefaultResponseTime = 1.0;
    static constexpr int kDefaultBandsPerOctave = 3;
    // Kernel length at the full rate; a band decimated by d gets 8192 / d.
    static constexpr int kKernelLength = 8192;

    explicit OctaveSpectrum_Widget(QObject* parent);
    ~OctaveSpectrum_Widget() override;

    QObject* view_model() override;
    plotting::HistPlot_Data* hist_data() const;
    QString qml_file_name() const override { return QStringLiteral("HistPlot.qml"); }
    void set_buffer(audio::AudioBuffer* buffer) override { audiobuffer = buffer; }

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    // The bands as drawn (see HistPlot::export_csv).
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    // "Hold reference", "Clear reference" and "Reset average".
    QList<QAction*> actions() const override { return {m_hold_action, m_clear_action, m_reset_action}; }

    // True for the counts the filter bank has coefficients for.
    static bool valid_bands_per_octave(int bandsperoctave);
    // The count of the bands-per-octave choice at `index`: 1 for index 0,
    // else 3 * 2^(index - 1); 0 for an index outside the list.
    static int bands_per_octave_for_index(int index);

    HistPlot* plot() const { return PlotZoneSpect; }
    const signal::Octave_Filters& filters() const { return m_filters; }
    const std::vector<double>& dispbuffers() const { return m_dispbuffers; }
    // The mean squares shown, after the averaging.
    const std::vector<double>& averaged() const { return m_averaged; }
    const signal::PowerAverage& average() const { return m_average; }
    // Smoothing factor and kernel of band b (ascending); the bands of one
    // octave share them.
    double alpha(std::size_t band) const;
    const std::vector<double>& kernel(std::size_t band) const;
    double spec_min() const { return m_spec_min; }
    double spec_max() const { return m_spec_max; }
    int weighting() const { return m_weighting; }
    double response_time() const { return m_response_time; }
    ViewSettings& settings() const { return *m_settings; }
    // Built on first use, as a child window of the widget's parent window.
    QDialog* settings_dialog() const;

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;

    // Both go through the settings, as the dialog does. Counts the bank has
    // no coefficients for are ignored.
    void setweighting(int weighting);
    void setbandsperoctave(int bandsperoctave);
    // The bands on screen become the reference line.
    void hold_reference();
    // Harmless when none is held.
    void clear_reference();
    // The average starts afresh.
    void reset_average();

private:
    void declare_settings();
    void apply_range();
    void apply_weighting(int weighting);
    void apply_response_time(double seconds);
    void apply_bands_per_octave(int bandsperoctave);
    void apply_averaging();
    void reference_changed();
    // The legend's note of a reference of another band count.
    static QString taken_at(int bands_per_octave);

    audio::AudioBuffer* audiobuffer = nullptr;
    HistPlot* PlotZoneSpect;
    double m_spec_min = kDefaultMin;
    double m_spec_max = kDefaultMax;
    int m_weighting = 0;
    double m_response_time = kDefaultResponseTime;
    signal::Octave_Filters m_filters{kDefaultBandsPerOctave};
    std::vector<double> m_dispbuffers;
    // Per octave, lowest first: every band of an octave runs at one rate.
    std::vector<double> m_alphas;
    std::vector<std::vector<double>> m_kernels;
    QAction* m_hold_action = nullptr;   // a child
    QAction* m_clear_action = nullptr;  // a child
    QAction* m_reset_action = nullptr;  // a child
    ViewSettings* m_settings;           // a child
    signal::PowerAverage m_average;
    std::vector<double> m_update;    // this block's mean square per band
    std::vector<double> m_averaged;  // what the levels show

    QStringList m_labels;
    std::vector<double> m_squares;
    std::vector<double> m_levels;
};

}  // namespace veltrane::views
