/*
 * Sets up the spectrogram's view model and drives its scrolling image. The constructor configures
 * the frequency, time and colour axes and adds the image as the plot item. The other methods
 * forward to the image or reset an axis range. The weighting and level scale are stored only so
 * the calibrated colour axis can rebuild its title.
 */
#include "views/spectrogram/imageplot.h"

#include <utility>

#include "audio/audiobackend.h"
#include "plotting/frequencyformat.h"
#include "plotting/spectrogramdata.h"
#include "plotting/spectrogramimagedata.h"
#include "scales/scalelist.h"
#include "views/common/calibratedaxis.h"
#include "views/common/weightingcurve.h"

namespace veltrane::views {

ImagePlot::ImagePlot(QObject* parent)
    : QObject(parent),
      m_view_model(new plotting::Spectrogram_Data(this)),
      m_image(new plotting::SpectrogramImageData) {
    m_view_model->setShowLegend(false);
    m_view_model->setShowColorAxis(true);

    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setName(QStringLiteral("Frequency (Hz)"));
    vertical->setTrackerFormatter(plotting::format_frequency);
    // A starting range; setfreqrange overrides it.
    vertical->setRange(20, 20000);

    plotting::Axis* horizontal = m_view_model->horizontal_axis();
    horizontal->setName(QStringLiteral("Time (s)"));
    horizontal->setScale(scales::Linear);
    horizontal->setTrackerFormatter([](double v) { return QString::asprintf("%.2f s", v); });
    horizontal->setRange(0, 10);

    plotting::Axis* color = m_view_model->color_axis();
    color->setScale(scales::Linear);
    color->setTrackerFormatter([](double v) { return level_readout(v); });
    // The title lambda reads m_weighting and m_level_scale each time it is called, so
    // set_level_scale and setweighting store the new value first and then refresh.
    m_level_axis = new CalibratedAxis(
        color, [this] { return weighting_axis_title(m_weighting, m_level_scale); }, this);
    color->setRange(-140, 0);

    m_view_model->add_plot_item(m_image);
    // Scrolling follows the capture clock; without a device (tests) the
    // backend's own time source stands in.
    m_image->set_clock([] { return audio::AudioBackend::instance().get_stream_time(); });
}

void ImagePlot::push(const extensions::PixelArray& data, double last_data_time) {
    m_image->push(data, last_data_time);
}

void ImagePlot::draw() {
    m_image->draw();
}

int ImagePlot::spectrogram_screen_width() const {
    return m_image->screen_width();
}

int ImagePlot::spectrogram_screen_height() const {
    return m_image->screen_height();
}

void ImagePlot::pause() {
    m_image->pause();
}

void ImagePlot::restart() {
    m_image->restart();
}

void ImagePlot::set_jitter(double seconds, double lag_seconds) {
    m_image->set_jitter(seconds, lag_seconds);
}

void ImagePlot::setfreqscale(const scales::FrequencyScale& scale) {
    m_view_model->vertical_axis()->setScale(scale);
    m_image->erase();
}

// Only the range is used and dT_seconds is ignored; the axis starts at 0 and the image is given
// the same span.
void ImagePlot::settimerange(double timerange_seconds, double /*dT_seconds*/) {
    m_view_model->horizontal_axis()->setRange(0, timerange_seconds);
    m_image->settimerange(timerange_seconds);
}

void ImagePlot::setfreqrange(double minfreq, double maxfreq) {
    // Reversed bounds are swapped, so (8000, 100) shows 100 to 8000 Hz.
    if (minfreq > maxfreq)
        std::swap(minfreq, maxfreq);
    m_view_model->vertical_axis()->setRange(minfreq, maxfreq);
}

void ImagePlot::setspecrange(double spec_min, double spec_max) {
    // The colour range is swapped the same way: (0, -140) becomes -140 to 0.
    if (spec_min > spec_max)
        std::swap(spec_min, spec_max);
    // Equal bounds colour a one-dB step; the colour bar and the read-out
    // show the same step rather than an empty range.
    if (spec_min == spec_max)
        spec_max = spec_min + 1.0;
    m_view_model->color_axis()->setRange(spec_min, spec_max);
}

// Only the stored value and the colour axis change; pixels already drawn keep their colours.
void ImagePlot::set_level_scale(int scale) {
    m_level_scale = scale;
    m_level_axis->refresh();
}

void ImagePlot::setweighting(int weighting) {
    m_weighting = weighting;
    m_level_axis->refresh();
}

}  // namespace veltrane::views
