#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "core/array2d.h"
#include "docks/audiowidget.h"
#include "plotting/colortransform.h"
#include "signal/fraction.h"
#include "signal/frequencyresampler.h"
#include "signal/onlinelinear2dresampler.h"
#include "views/common/viewsettings.h"
#include "views/spectrogram/imageplot.h"
#include "views/spectrogram/spectrogramanalysis.h"

namespace veltrane::views {

// Rolling time-frequency image of the first channel: spectra with 75 %
// overlap from the shared history, levels normalised to the colour axis,
// then resampled to the screen's rows (frequency scale) and pixel columns
// (time range) and coloured, into a scrolling image.
// Thread contract: GUI thread only.
class Spectrogram_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultFftSize = SpectrogramAnalysis::kDefaultFftSize;
    static constexpr double kDefaultMinFreq = SpectrogramAnalysis::kDefaultMinFreq;
    static constexpr double kDefaultMaxFreq = SpectrogramAnalysis::kDefaultMaxFreq;
    static constexpr double kDefaultSpecMin = SpectrogramAnalysis::kDefaultLevelMin;
    static constexpr double kDefaultSpecMax = SpectrogramAnalysis::kDefaultLevelMax;
    static constexpr double kDefaultTimerange = 10.0;

    explicit Spectrogram_Widget(QObject* parent);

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
    ViewSettings& settings() { return *m_settings; }
    // Built on first use, as a child window of the widget's parent.
    QDialog* settings_dialog();
    const SpectrogramAnalysis& analysis() const { return m_analysis; }
    const signal::Online_Linear_2D_resampler& time_resampler() const { return screen_resampler; }
    const signal::Frequency_Resampler& freq_resampler() const { return m_analysis.resampler(); }
    int fft_size() const { return m_analysis.fft_size(); }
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

private:
    // What a change of each setting does.
    void set_min_freq(double f);
    void set_max_freq(double f);
    void set_freq_scale(const scales::FrequencyScale& scale);
    void set_fft_size(int n);
    void set_level_min(double v);
    void set_level_max(double v);
    void set_weighting(int k);
    void set_timerange(double value);

    void update_jitter();
    signal::Fraction screen_rate() const;

    ImagePlot* PlotZoneImage;
    audio::AudioBuffer* audiobuffer = nullptr;
    SpectrogramAnalysis m_analysis;
    signal::Online_Linear_2D_resampler screen_resampler;
    plotting::Color_Transform color_transform;
    ViewSettings* m_settings;  // a child: lives as long as the widget

    double m_maxfreq = kDefaultMaxFreq;
    double m_minfreq = kDefaultMinFreq;
    double m_spec_min = kDefaultSpecMin;
    double m_spec_max = kDefaultSpecMax;
    double m_timerange_s = kDefaultTimerange;
    std::int64_t m_old_index = 0;
    double m_dT_s = 0.0;
    signal::Fraction sfft_rate_frac = 1;
    bool mustRestart = false;

    // The columns on the screen's time axis; reused.
    Array2D m_screen_columns;
};

}  // namespace veltrane::views
