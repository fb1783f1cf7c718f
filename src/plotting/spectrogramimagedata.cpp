#include "plotting/spectrogramimagedata.h"

#include <algorithm>
#include <cmath>

#include "core/property.h"

namespace veltrane::plotting {

namespace {

int truncated(double v) {
    return std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, 1e6)) : 0;
}

}  // namespace

SpectrogramImageData::SpectrogramImageData(QObject* parent) : QObject(parent), m_ring(2, 2, this) {}

void SpectrogramImageData::setName(const QString& name) {
    set_if_changed(m_name, name, [&] { emit name_changed(m_name); });
}

void SpectrogramImageData::push(const extensions::PixelArray& pixels, double last_data_time) {
    m_last_data_time = last_data_time;
    const bool still = m_ring.uniform();
    m_ring.addData(pixels, last_data_time);
    // A ring of equal columns shows the same at every scroll position: once
    // the last different column has been drawn out, nothing moves.
    if (!still || !m_ring.uniform())
        emit data_changed();
}

void SpectrogramImageData::draw() {
    // Paused, the paint time stands still: a new frame would show the same.
    if (m_is_playing && !m_ring.uniform())
        emit data_changed();
}

QRectF SpectrogramImageData::pixmap_source_rect(double paint_time) const {
    // The ring holds the screen width plus the margin: a read time before
    // the last write, or past the margin, would show the seam, so it is held
    // within the margin (the image waits rather than wraps).
    const double range = m_T + m_jitter_seconds;
    const double margin = (m_ring.canvas_width() - m_screen_width) * range / m_ring.canvas_width();
    const double last = m_ring.last_write_time();
    const double read = std::clamp(paint_time - m_lag_seconds, last, last + std::max(margin, 0.0));
    const double offset = m_ring.getpixmapoffset(read, range);
    return {offset, 0.0, static_cast<double>(m_screen_width), static_cast<double>(m_screen_height)};
}

void SpectrogramImageData::settimerange(double seconds) {
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return;
    m_T = seconds;
    fit_canvas();
}

void SpectrogramImageData::set_jitter(double seconds, double lag_seconds) {
    m_jitter_seconds = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    m_lag_seconds = std::isfinite(lag_seconds) && lag_seconds >= 0.0 ? lag_seconds : m_jitter_seconds;
    fit_canvas();
}

int SpectrogramImageData::jitter_pix() const {
    return static_cast<int>(std::ceil(m_screen_width * m_jitter_seconds / m_T));
}

void SpectrogramImageData::fit_canvas() {
    m_ring.setcanvas_width(m_screen_width + jitter_pix());
}

void SpectrogramImageData::erase() {
    m_ring.erase();
}

void SpectrogramImageData::pause() {
    m_is_playing = false;
}

void SpectrogramImageData::restart() {
    m_is_playing = true;
}

void SpectrogramImageData::update_screen_size(double width, double height) {
    m_screen_width = truncated(width);
    m_screen_height = truncated(height);
    fit_canvas();
    m_ring.setcanvas_height(m_screen_height);
}

double SpectrogramImageData::stream_time() const {
    return m_clock ? m_clock() : m_last_data_time;
}

}  // namespace veltrane::plotting
