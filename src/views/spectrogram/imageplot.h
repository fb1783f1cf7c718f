#pragma once

#include <QObject>
#include <QString>

#include "extensions/lookuptable.h"
#include "scales/frequencyscale.h"

namespace veltrane::plotting {
class Spectrogram_Data;
class SpectrogramImageData;
}  // namespace veltrane::plotting

namespace veltrane::views {

class CalibratedAxis;

// The spectrogram widget's side of its image: the view model with its three
// axes, and the scrolling image it feeds.
// Thread contract: GUI thread only.
class ImagePlot : public QObject {
    Q_OBJECT
public:
    explicit ImagePlot(QObject* parent);

    QString qml_file_name() const { return QStringLiteral("ImagePlot.qml"); }
    plotting::Spectrogram_Data* view_model() const { return m_view_model; }
    plotting::SpectrogramImageData* image() const { return m_image; }

    void push(const extensions::PixelArray& data, double last_data_time);
    void draw();
    int spectrogram_screen_width() const;
    int spectrogram_screen_height() const;
    void pause();
    void restart();
    void set_jitter(double seconds, double lag_seconds);

    // Erases the image, whose rows no longer match the scale.
    void setfreqscale(const scales::FrequencyScale& scale);
    void settimerange(double timerange_seconds, double dT_seconds);
    void setfreqrange(double minfreq, double maxfreq);
    void setspecrange(double spec_min, double spec_max);
    void setweighting(int weighting);
    void set_level_scale(int scale);

private:
    plotting::Spectrogram_Data* m_view_model;
    CalibratedAxis* m_level_axis = nullptr;
    int m_weighting = 1;
    int m_level_scale = 0;
    plotting::SpectrogramImageData* m_image;
};

}  // namespace veltrane::views
