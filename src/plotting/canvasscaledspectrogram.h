#pragma once

#include <QImage>
#include <QObject>
#include <cstdint>
#include <vector>

#include "extensions/lookuptable.h"

namespace veltrane::plotting {

// The spectrogram's image ring: N = canvas_width columns, each stored twice
// (at p and p + N) in an image 2N wide, so the N most recent columns, oldest
// first, always lie contiguous from (write_offset mod N).
// Thread contract: GUI thread only; the drawing item reads the image and the
// counters while the GUI thread is blocked.
class CanvasScaledSpectrogram : public QObject {
    Q_OBJECT
public:
    explicit CanvasScaledSpectrogram(int canvas_height = 2, int canvas_width = 2, QObject* parent = nullptr);

    // A black image; write_offset 0 (last_write_time stays).
    void erase();
    // Stretches the history to 2 * width x height.
    void resize(int width, int height);
    // Both truncate, keep at least 1 and resize only on a change.
    void setcanvas_height(double height);
    void setcanvas_width(double width);

    // pixels: rows from the lowest frequency up, columns oldest first. Of a
    // batch wider than the ring only its newest N columns are drawn; the
    // write offset still advances by the whole width.
    void addData(const extensions::PixelArray& pixels, double last_data_time);

    const QImage& getpixmap() const { return m_pixmap; }
    // Left edge of the rectangle to show, in [0, N).
    double getpixmapoffset(double read_time, double canvas_timerange) const;

    int canvas_height() const { return m_canvas_height; }
    int canvas_width() const { return m_canvas_width; }
    double write_offset() const { return m_write_offset; }
    double last_write_time() const { return m_last_write_time; }

    // For uploads of what changed: the generation counts image replacements
    // (erase, resize); columns_written counts columns drawn within one
    // generation, the newest ending just before write_column().
    std::uint64_t generation() const { return m_generation; }
    std::uint64_t columns_written() const { return m_columns_written; }
    int write_column() const;
    // Every column of the ring is the same (silence, or a steady tone):
    // the image looks alike at every scroll position.
    bool uniform() const { return m_same_columns >= m_canvas_width; }

private:
    void replace(QImage image);
    void count_same_columns(const extensions::PixelArray& pixels, int rows, std::int64_t skipped);

    int m_canvas_height;
    int m_canvas_width;
    QImage m_pixmap;
    double m_write_offset = 0.0;
    double m_last_write_time = 0.0;
    std::uint64_t m_generation = 0;
    std::uint64_t m_columns_written = 0;
    // The newest column, top row first, and how many of the newest columns equal it.
    std::vector<std::uint32_t> m_last_column;
    std::int64_t m_same_columns = 0;
};

}  // namespace veltrane::plotting
