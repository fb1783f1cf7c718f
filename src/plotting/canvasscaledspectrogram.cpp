/*
 * Keeps a scrolling spectrogram image as a ring of canvas-width columns drawn twice side by side,
 * so the newest N columns can be read as one contiguous window. addData writes each batch of
 * colour columns at the write column and advances a fractional write offset. getpixmapoffset turns
 * that offset, plus the time elapsed since the last write, into the window's left edge. erase and
 * resize swap in a new image, which bumps the generation and restarts columns_written, while
 * count_same_columns tracks the run of identical newest columns behind uniform().
 */
#include "plotting/canvasscaledspectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"

namespace veltrane::plotting {

namespace {

QImage black(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Non-negative remainder, also for negative x.
double positive_fmod(double x, double n) {
    const double r = std::fmod(x, n);
    return r < 0.0 ? r + n : r;
}

int whole(double v) {
    // NaN and out-of-range sizes read as the smallest canvas.
    return std::isfinite(v) ? static_cast<int>(std::clamp(v, 1.0, 1e6)) : 1;
}

}  // namespace

// Sizes below 1 become 1. The last column starts as the black image's pixel and the same-column
// count as N, so a fresh ring reads as uniform.
CanvasScaledSpectrogram::CanvasScaledSpectrogram(int canvas_height, int canvas_width, QObject* parent)
    : QObject(parent),
      m_canvas_height(std::max(1, canvas_height)),
      m_canvas_width(std::max(1, canvas_width)),
      m_pixmap(black(2 * m_canvas_width, m_canvas_height)),
      m_last_column(static_cast<std::size_t>(m_canvas_height), m_pixmap.pixel(0, 0)),
      m_same_columns(m_canvas_width) {}

void CanvasScaledSpectrogram::replace(QImage image) {
    m_pixmap = std::move(image);
    ++m_generation;
    m_columns_written = 0;
}

void CanvasScaledSpectrogram::erase() {
    replace(black(2 * m_canvas_width, m_canvas_height));
    m_write_offset = 0.0;
    m_last_column.assign(static_cast<std::size_t>(m_pixmap.height()), m_pixmap.pixel(0, 0));
    m_same_columns = m_canvas_width;
}

void CanvasScaledSpectrogram::resize(int width, int height) {
    const int old = m_pixmap.width() / 2;
    // Keeps the write position at the same fraction of the ring: with old N 100, new width 200 and
    // offset 250, 250 mod 100 is 50, scaled to 100, and 100 mod 200 stays 100.
    if (width != old && width > 0 && old > 0)
        m_write_offset = positive_fmod(positive_fmod(m_write_offset, old) * width / old, width);
    replace(m_pixmap.scaled(2 * width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32));
    // Smooth scaling blends colours, so the stored newest column no longer matches the image;
    // emptying it makes count_same_columns restart its count.
    m_last_column.clear();
    m_same_columns = 0;
}

void CanvasScaledSpectrogram::setcanvas_height(double height) {
    // 300.7 truncates to 300, and -5 or NaN becomes 1.
    const int h = whole(height);
    if (h == m_canvas_height)
        return;
    m_canvas_height = h;
    resize(m_canvas_width, h);
    logging::get("spectrogram")->info("Spectrogram image: canvas_height changed, now: {}", h);
}

void CanvasScaledSpectrogram::setcanvas_width(double width) {
    const int w = whole(width);
    if (w == m_canvas_width)
        return;
    m_canvas_width = w;
    resize(w, m_canvas_height);
    logging::get("spectrogram")->info("Spectrogram image: canvas_width changed, now: {}", w);
}

int CanvasScaledSpectrogram::write_column() const {
    // A tiny negative offset can make positive_fmod return N itself; the min keeps the column in
    // range.
    return std::min(static_cast<int>(positive_fmod(m_write_offset, m_canvas_width)), m_canvas_width - 1);
}

void CanvasScaledSpectrogram::addData(const extensions::PixelArray& pixels, double last_data_time) {
    const int n = m_canvas_width;
    const auto w = static_cast<std::int64_t>(pixels.cols);
    // When a batch is taller than the image, only its first rows, the lowest frequencies, are
    // read.
    const int rows = std::min(static_cast<int>(pixels.rows), m_pixmap.height());
    if (w > 0 && rows > 0) {
        const int j = write_column();
        // Only the newest N columns of a batch survive; older ones would be
        // overwritten by them anyway.
        const std::int64_t skipped = std::max<std::int64_t>(0, w - n);
        // Worked case: N 4, write column 3, batch 6 wide: 2 columns skipped, 4 drawn, starting at
        // (3 + 2) mod 4 = 1. The first 3 fill columns 1 to 3 and 5 to 7, and the last wraps to
        // columns 0 and 4.
        const int count = static_cast<int>(w - skipped);
        const int start = static_cast<int>((j + skipped) % n);
        const int direct = std::min(count, n - start);
        for (int y = 0; y < rows; ++y) {
            // The highest frequency is the top row.
            const std::uint32_t* src = pixels.data.data() +
                                       static_cast<std::size_t>(rows - 1 - y) * pixels.cols +
                                       static_cast<std::size_t>(skipped);
            auto* dst = reinterpret_cast<std::uint32_t*>(m_pixmap.scanLine(y));
            const std::size_t head = static_cast<std::size_t>(direct) * sizeof(std::uint32_t);
            const std::size_t tail = static_cast<std::size_t>(count - direct) * sizeof(std::uint32_t);
            std::memcpy(dst + start, src, head);
            std::memcpy(dst + start + n, src, head);
            std::memcpy(dst, src + direct, tail);
            std::memcpy(dst + n, src + direct, tail);
        }
        m_columns_written += static_cast<std::uint64_t>(count);
        count_same_columns(pixels, rows, skipped);
    }
    // The offset advances by the full batch width, even when nothing is drawn for lack of rows, so
    // scrolling stays in step with the data.
    m_write_offset += static_cast<double>(w);
    m_last_write_time = last_data_time;
}

void CanvasScaledSpectrogram::count_same_columns(const extensions::PixelArray& pixels, int rows,
                                                 std::int64_t skipped) {
    const auto r = static_cast<std::size_t>(rows);
    // A different row count, as after resize, clears the stored column; a count of 0 makes the
    // next column start a new run of 1.
    if (m_last_column.size() != r) {
        m_last_column.assign(r, 0);
        m_same_columns = 0;
    }
    for (auto c = static_cast<std::size_t>(skipped); c < pixels.cols; ++c) {
        // Each drawn column is compared with the previous one and then stored as the new previous;
        // the run grows while they match.
        bool same = m_same_columns > 0;
        for (std::size_t y = 0; y < r; ++y) {
            const std::uint32_t p = pixels.data[(r - 1 - y) * pixels.cols + c];
            same = same && p == m_last_column[y];
            m_last_column[y] = p;
        }
        m_same_columns = same ? m_same_columns + 1 : 1;
    }
}

double CanvasScaledSpectrogram::getpixmapoffset(double read_time, double canvas_timerange) const {
    const double n = m_canvas_width;
    // A zero, negative or NaN time range gives 0 rather than dividing by it.
    if (n <= 0 || !(canvas_timerange > 0.0))
        return 0.0;
    // delay counts the columns the display should have scrolled since the last write: with N 400
    // and a 10 s range, a read 0.05 s later adds 2 columns.
    const double delay = n * (read_time - m_last_write_time) / canvas_timerange;
    const double offset = positive_fmod(m_write_offset + delay, n);
    // fmod of a tiny negative sum can round up to n itself.
    return std::isfinite(offset) && offset < n ? offset : 0.0;
}

}  // namespace veltrane::plotting
