#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>

#include "extensions/lookuptable.h"
#include "plotting/canvasscaledspectrogram.h"

namespace veltrane::plotting {

// The spectrogram's plot item: owns the image ring, follows the drawing
// item's size, the time range and the arrival jitter, and says which
// rectangle of the ring to show at a given stream time.
// Thread contract: GUI thread only; the drawing item reads it while the GUI
// thread is blocked.
class SpectrogramImageData : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY name_changed)

public:
    // Stream time in seconds, read on the GUI thread when a frame is prepared.
    using Clock = std::function<double()>;

    explicit SpectrogramImageData(QObject* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);

    void push(const extensions::PixelArray& pixels, double last_data_time);
    // A repaint without new data (the image scrolls on); none while paused.
    void draw();

    const QImage& pixmap() const { return m_ring.getpixmap(); }
    const CanvasScaledSpectrogram& ring() const { return m_ring; }
    QRectF pixmap_source_rect(double paint_time) const;

    void settimerange(double seconds);
    // `seconds` of margin for irregular arrival; the newest column's time
    // stamp trails the stream clock by at least `lag_seconds` (the margin
    // itself when negative).
    void set_jitter(double seconds, double lag_seconds = -1.0);
    int jitter_pix() const;
    void erase();
    void pause();
    void restart();
    bool is_playing() const { return m_is_playing; }

    int screen_width() const { return m_screen_width; }
    int screen_height() const { return m_screen_height; }
    void update_screen_size(double width, double height);

    double last_data_time() const { return m_last_data_time; }
    double timerange() const { return m_T; }
    double jitter_seconds() const { return m_jitter_seconds; }
    double lag_seconds() const { return m_lag_seconds; }

    // Without a clock the paint time is the time of the last push.
    void set_clock(Clock clock) { m_clock = std::move(clock); }
    double stream_time() const;

signals:
    void name_changed(const QString& name);
    void data_changed();

private:
    void fit_canvas();

    CanvasScaledSpectrogram m_ring;
    QString m_name;
    int m_screen_width = 1;
    int m_screen_height = 1;
    double m_last_data_time = 0.0;
    double m_T = 1.0;
    double m_jitter_seconds = 0.0;
    double m_lag_seconds = 0.0;
    bool m_is_playing = true;
    Clock m_clock;
};

}  // namespace veltrane::plotting
