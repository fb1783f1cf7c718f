#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "core/array2d.h"
#include "docks/audiowidget.h"
#include "views/spectrum/spectrumanalysis.h"
#include "views/spectrum/spectrumreadouts.h"

class QDialog;

namespace veltrane::views {

class SpectrumPlotWidget;
class ViewSettings;

// FFT spectrum: every N-frame window of the shared history that a hop of
// N/4 completed since the last block goes through the analysis
// (SpectrumAnalysis) in one batch, and its levels, max-frequency and pitch
// to the plot.
// Thread contract: GUI thread only.
class Spectrum_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr int DEFAULT_FFT_SIZE = SpectrumAnalysis::kDefaultFftSize;
    static constexpr double DEFAULT_MINFREQ = 20.0;
    static constexpr double DEFAULT_MAXFREQ = 20000.0;
    static constexpr double DEFAULT_SPEC_MIN = -100.0;
    static constexpr double DEFAULT_SPEC_MAX = -20.0;
    static constexpr int DEFAULT_WEIGHTING = SpectrumAnalysis::kDefaultWeighting;
    static constexpr double DEFAULT_RESPONSE_TIME = SpectrumAnalysis::kDefaultResponseTime;

    explicit Spectrum_Widget(QObject* parent);
    ~Spectrum_Widget() override;

    QObject* view_model() override;
    QString qml_file_name() const override;
    void set_buffer(audio::AudioBuffer* buffer) override;

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    // The spectrum as drawn (see SpectrumPlotWidget::export_csv).
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    // "Hold reference", "Clear reference", "Reset average" and "Clear markers".
    QList<QAction*> actions() const override {
        return {m_hold_action, m_clear_action, m_reset_action, m_clear_markers_action};
    }

    void pause() override;
    void restart() override;

    ViewSettings& settings() const { return *m_settings; }
    // Built on first use, as a child window of the widget's parent window.
    QDialog* settings_dialog() const;
    SpectrumPlotWidget* plot() const { return m_plot; }
    const SpectrumAnalysis& analysis() const { return m_analysis; }
    const SpectrumReadouts& readouts() const { return m_readouts; }
    int fft_size() const { return m_analysis.fft_size(); }
    std::int64_t hop() const { return m_analysis.hop(); }
    std::int64_t old_index() const { return m_old_index; }
    double minfreq() const;
    double maxfreq() const;
    double spec_min() const;
    double spec_max() const;
    int weighting() const { return m_analysis.weighting(); }
    int level_scale() const { return m_level_scale; }
    double response_time() const { return m_analysis.response_time(); }
    bool dual_channels() const { return m_analysis.dual_channels(); }
    double alpha() const { return m_analysis.alpha(); }
    const std::vector<double>& freq() const { return m_analysis.frequencies(); }
    const std::vector<double>& weighting_curve() const { return m_analysis.weighting_curve(); }
    const std::vector<double>& dispbuffers1() const { return m_analysis.power(0); }
    const std::vector<double>& dispbuffers2() const { return m_analysis.power(1); }

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;

    // Each goes through the settings, as the dialog does; a value that is
    // not one of the choices (an FFT size, a response time) is ignored.
    void setfftsize(int fft_size);
    // Either order: the lower becomes the displayed minimum.
    void setMinMaxFreq(double minfreq, double maxfreq);
    // 0 none, 1 A, 2 B, 3 C.
    void setweighting(int weighting);
    void setresponsetime(double seconds);
    void setdualchannels(bool enabled);
    // The spectrum on screen becomes the reference line (while paused too).
    void hold_reference();
    // Harmless when none is held.
    void clear_reference();
    // The average starts afresh.
    void reset_average();
    // A marker at `fraction` of the plot's width (snapped to the peak there
    // when snapping is on); the fifth is refused.
    void place_marker(double fraction);
    // The marker nearest `fraction` of the width, if within 2 % of it.
    void remove_marker(double fraction);
    void clear_markers();

private:
    void declare_settings();
    void apply_fft_size(int fft_size);
    void apply_level_scale(int scale);
    void apply_frequency_range();
    void apply_averaging();
    void apply_readouts();
    void attach_readouts();
    void show_readouts();
    void apply_dual_channels(bool enabled);
    void reference_changed();
    // The legend's note of a reference of another size.
    static QString taken_at(int fft_size);
    void keep_enough_history();

    audio::AudioBuffer* m_buffer = nullptr;
    SpectrumPlotWidget* m_plot;  // a child
    ViewSettings* m_settings;    // a child
    SpectrumAnalysis m_analysis;
    int m_level_scale = 1;  // kAmplitudeScale, the default
    std::int64_t m_old_index = 0;
    // The frames of one batch, views into the history.
    std::vector<BlockView> m_frames;

    QAction* m_hold_action = nullptr;           // a child
    QAction* m_clear_action = nullptr;          // a child
    QAction* m_reset_action = nullptr;          // a child
    QAction* m_clear_markers_action = nullptr;  // a child
    SpectrumReadouts m_readouts;
    bool m_readouts_changed = false;
};

}  // namespace veltrane::views
