#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/array2d.h"
#include "docks/audiowidget.h"
#include "signal/audioproc.h"
#include "signal/pitchestimator.h"
#include "views/spectrum/spectrumsettingsdialog.h"

namespace veltrane::views {

class SpectrumPlotWidget;

// FFT spectrum: every N-frame window of the shared history that a hop of
// N/4 completed since the last block, Hann-windowed, smoothed over time with
// the response time, in dB with a weighting curve, with the frequency of the
// highest bin and a pitch estimate (signal::PitchEstimator on the smoothed
// power of the first channel). In dual-channel mode the level of the second
// channel relative to the first, bin by bin.
// Thread contract: GUI thread only.
class Spectrum_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr int DEFAULT_FFT_SIZE = 8192;
    static constexpr double DEFAULT_MINFREQ = 20.0;
    static constexpr double DEFAULT_MAXFREQ = 20000.0;
    static constexpr double DEFAULT_SPEC_MIN = -100.0;
    static constexpr double DEFAULT_SPEC_MAX = -20.0;
    static constexpr int DEFAULT_WEIGHTING = 1;
    static constexpr double DEFAULT_RESPONSE_TIME = 0.025;
    static constexpr double kOverlap = 0.75;
    static constexpr std::size_t kKernelLength = 8192;
    // Added to every power before the logarithm: silence reads -300 dB.
    static constexpr double kPowerFloor = 1e-30;
    // The pitch label names a pitch only when its fundamental's bin reaches
    // this level (dB FS, unweighted).
    static constexpr double kPitchMinDb = -100.0;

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

    // "Hold reference" and "Clear reference".
    QList<QAction*> actions() const override { return {m_hold_action, m_clear_action}; }

    void pause() override;
    void restart() override;

    SpectrumPlotWidget* plot() const { return m_plot; }
    Spectrum_Settings_Dialog* settings_dialog() const { return m_settings_dialog; }
    int fft_size() const { return m_fft_size; }
    std::int64_t hop() const { return m_hop; }
    std::int64_t old_index() const { return m_old_index; }
    double minfreq() const { return m_minfreq; }
    double maxfreq() const { return m_maxfreq; }
    double spec_min() const { return m_spec_min; }
    double spec_max() const { return m_spec_max; }
    int weighting() const { return m_weighting; }
    double response_time() const { return m_response_time; }
    bool dual_channels() const { return m_dual_channels; }
    double alpha() const { return m_alpha; }
    const std::vector<double>& freq() const { return *m_freq; }
    const std::vector<double>& weighting_curve() const { return m_w; }
    const std::vector<double>& dispbuffers1() const { return m_dispbuffers1; }
    const std::vector<double>& dispbuffers2() const { return m_dispbuffers2; }

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;

    void setfftsize(int fft_size);
    void setminfreq(double minfreq);
    void setmaxfreq(double maxfreq);
    // Either order: the lower becomes the displayed minimum.
    void setMinMaxFreq(double minfreq, double maxfreq);
    void setmin(double spec_min);
    void setmax(double spec_max);
    // 0 none, 1 A, 2 B, any other value C.
    void setweighting(int weighting);
    void setresponsetime(double seconds);
    void setdualchannels(bool enabled);
    void setShowFreqLabel(bool show);
    void setShowPitchLabel(bool show);
    // The spectrum on screen becomes the reference line (while paused too).
    void hold_reference();
    // Harmless when none is held.
    void clear_reference();

private:
    void reference_changed();
    // After a change of bins: fresh bins, no smoothing history, the
    // weighting and smoothing for them.
    void reset_bins();
    void select_weighting();
    void keep_enough_history();
    // Pitch of the smoothed power of channel 1 in Hz, or NaN.
    double pitch();

    audio::AudioBuffer* m_buffer = nullptr;
    SpectrumPlotWidget* m_plot;  // a child
    signal::audioproc m_proc;
    signal::PitchEstimator m_pitch_estimator;

    double m_maxfreq = DEFAULT_MAXFREQ;
    double m_minfreq = DEFAULT_MINFREQ;
    int m_fft_size = DEFAULT_FFT_SIZE;
    double m_spec_min = DEFAULT_SPEC_MIN;
    double m_spec_max = DEFAULT_SPEC_MAX;
    int m_weighting = DEFAULT_WEIGHTING;
    bool m_dual_channels = false;
    double m_response_time = DEFAULT_RESPONSE_TIME;
    double m_overlap = kOverlap;
    std::int64_t m_hop = DEFAULT_FFT_SIZE / 4;
    signal::audioproc::Array m_freq;
    std::vector<double> m_w;
    std::int64_t m_old_index = 0;
    std::vector<double> m_dispbuffers1;
    std::vector<double> m_dispbuffers2;
    double m_alpha = 1.0;
    std::vector<double> m_kernel;

    // Per-batch work arrays (bins x spectra), kept to avoid reallocating.
    Array2D m_spectra1;
    Array2D m_spectra2;
    std::vector<double> m_column;
    std::vector<double> m_smoothed;
    std::vector<double> m_y;

    QAction* m_hold_action = nullptr;   // a child
    QAction* m_clear_action = nullptr;  // a child
    QPointer<Spectrum_Settings_Dialog> m_settings_dialog;
};

}  // namespace veltrane::views
