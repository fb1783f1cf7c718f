#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/array2d.h"
#include "docks/audiowidget.h"
#include "plotting/colortransform.h"
#include "signal/audioproc.h"
#include "signal/fraction.h"
#include "signal/frequencyresampler.h"
#include "signal/onlinelinear2dresampler.h"
#include "signal/transformpipeline.h"
#include "views/spectrogram/imageplot.h"
#include "views/spectrogram/spectrogramsettingsdialog.h"

namespace veltrane::views {

// Rolling time-frequency image of the first channel: spectra with 75 %
// overlap from the shared history, levels normalised to the colour axis,
// then resampled to the screen's rows (frequency scale) and pixel columns
// (time range) and coloured, into a scrolling image.
// Thread contract: GUI thread only.
class Spectrogram_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultFftSize = 4096;
    static constexpr double kDefaultMinFreq = 20.0;
    static constexpr double kDefaultMaxFreq = 24000.0;
    static constexpr double kDefaultSpecMin = -140.0;
    static constexpr double kDefaultSpecMax = 0.0;
    static constexpr double kDefaultTimerange = 10.0;

    explicit Spectrogram_Widget(QObject* parent);
    ~Spectrogram_Widget() override;

    QObject* view_model() override;
    QString qml_file_name() const override { return PlotZoneImage->qml_file_name(); }
    void set_buffer(audio::AudioBuffer* buffer) override;
    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;
    void pause() override;
    void restart() override;

    // frequency_hz,level_db: the newest spectrum in dB with the weighting,
    // before the colour mapping, one row per bin; no rows until a spectrum
    // of the current FFT size exists.
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    ImagePlot* image_plot() const { return PlotZoneImage; }
    Spectrogram_Settings_Dialog* settings_dialog() const { return m_settings_dialog; }
    const signal::Online_Linear_2D_resampler& time_resampler() const { return screen_resampler; }
    const signal::Frequency_Resampler& freq_resampler() const { return frequency_resampler; }
    int fft_size() const { return m_fft_size; }
    std::int64_t old_index() const { return m_old_index; }
    signal::Fraction sfft_rate() const { return sfft_rate_frac; }
    double dT_s() const { return m_dT_s; }
    double timerange_s() const { return m_timerange_s; }
    bool must_restart() const { return mustRestart; }
    // The jitter margin handed to the image: two capture blocks and a hop.
    double jitter_s() const;

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;

    void setminfreq(double f);
    void setmaxfreq(double f);
    void setfreqscale(const scales::FrequencyScale& scale);
    void setfftsize(int n);
    void setmin(double v);
    void setmax(double v);
    void setweighting(int k);
    void timerangechanged(double value);

private:
    void update_jitter();
    void select_weighting();
    void set_freq();
    signal::Fraction screen_rate() const;

    ImagePlot* PlotZoneImage;
    audio::AudioBuffer* audiobuffer = nullptr;
    signal::audioproc proc;
    signal::Frequency_Resampler frequency_resampler;
    signal::Online_Linear_2D_resampler screen_resampler;
    plotting::Color_Transform color_transform;
    signal::Transform_Pipeline audio_pipeline;

    double m_maxfreq = kDefaultMaxFreq;
    double m_minfreq = kDefaultMinFreq;
    int m_fft_size = kDefaultFftSize;
    double m_spec_min = kDefaultSpecMin;
    double m_spec_max = kDefaultSpecMax;
    int m_weighting = 0;
    std::vector<double> w;
    double m_timerange_s = kDefaultTimerange;
    std::int64_t m_old_index = 0;
    double m_dT_s = 0.0;
    signal::Fraction sfft_rate_frac = 1;
    bool mustRestart = false;
    QPointer<Spectrogram_Settings_Dialog> m_settings_dialog;

    // Normalised levels of one batch, bins x spectra; reused.
    Array2D m_levels;
    // The newest spectrum's power, kept for the export.
    std::vector<double> m_power;
};

}  // namespace veltrane::views
