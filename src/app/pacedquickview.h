#pragma once

#include <QQuickView>
#include <QString>
#include <QTimer>
#include <chrono>

namespace veltrane::app {

// A QQuickView that draws at most `frame_rate` frames a second (0: whenever
// asked). Updates asked for in between are coalesced into the next frame,
// never dropped. A graphics card's swap waits for the screen, which paces
// frames already; a software renderer's swap returns at once, so without a
// limit every display tick that changes anything costs a whole frame.
// Thread contract: GUI thread, except what the scene graph itself runs.
class PacedQuickView : public QQuickView {
    Q_OBJECT
public:
    // The frame rate "Automatic" means with a software renderer.
    static constexpr int SOFTWARE_FRAME_RATE = 25;

    PacedQuickView(QQmlEngine* engine, QWindow* parent);

    void set_frame_rate(int fps);
    int frame_rate() const { return m_frame_rate; }
    // Known once the scene graph is initialised (renderer_detected).
    bool software_renderer() const { return m_software; }

signals:
    // `name` as the graphics driver gives it.
    void renderer_detected(const QString& name, bool software);

protected:
    bool event(QEvent* e) override;

private:
    using Clock = std::chrono::steady_clock;

    void detect_renderer();

    int m_frame_rate = 0;
    Clock::duration m_interval{0};
    Clock::time_point m_due{};
    QTimer m_pending;
    bool m_software = false;
};

}  // namespace veltrane::app
