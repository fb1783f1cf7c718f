/*
 * Paces a QQuickView by intercepting UpdateRequest events. A request that comes before the next
 * due time is swallowed. A single-shot precise timer then replays one synthetic request at the due
 * time, so every request in between folds into that frame. At rate 0, requests go straight to
 * QQuickView. The renderer is probed on the render thread when the scene graph initialises, and
 * the result reaches the GUI thread through a queued call.
 */
#include "app/pacedquickview.h"

#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSGRendererInterface>
#include <algorithm>

namespace veltrane::app {

PacedQuickView::PacedQuickView(QQmlEngine* engine, QWindow* parent) : QQuickView(engine, parent) {
    m_pending.setSingleShot(true);
    m_pending.setTimerType(Qt::PreciseTimer);
    connect(&m_pending, &QTimer::timeout, this, [this] {
        QEvent request(QEvent::UpdateRequest);
        // The replay goes through this class's own event(), so it is checked against m_due again
        // rather than skipping the pacing.
        event(&request);
    });
    // Emitted on the render thread, where the context is current.
    connect(this, &QQuickWindow::sceneGraphInitialized, this, &PacedQuickView::detect_renderer,
            Qt::DirectConnection);
}

void PacedQuickView::set_frame_rate(int fps) {
    // Negative rates clamp to 0. Example: 25 fps gives one second / 25 = 40 ms, in the steady
    // clock's units.
    m_frame_rate = std::max(fps, 0);
    m_interval = m_frame_rate > 0
                     ? std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / m_frame_rate
                     : Clock::duration::zero();
    // A replay pending when pacing is switched off would still wait; stopping it and calling
    // requestUpdate asks for the frame now, which passes unpaced.
    if (m_interval == Clock::duration::zero() && m_pending.isActive()) {
        m_pending.stop();
        requestUpdate();
    }
}

bool PacedQuickView::event(QEvent* e) {
    if (e->type() == QEvent::UpdateRequest && m_interval > Clock::duration::zero()) {
        const Clock::time_point now = Clock::now();
        if (now < m_due) {
            if (!m_pending.isActive()) {
                // Rounds up so the timer never fires before m_due: 12.3 ms left waits 13 ms. A
                // timer already running is left as is, which is how repeated requests coalesce.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_due - now);
                m_pending.start(static_cast<int>(wait.count()));
            }
            return true;
        }
        // Keeps the average at the rate when a frame comes late, catching up
        // at most one interval.
        m_due = std::max(m_due, now - m_interval) + m_interval;
    }
    return QQuickView::event(e);
}

void PacedQuickView::detect_renderer() {
    QString name;
    bool software = false;
    if (rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        name = QStringLiteral("Qt Quick software renderer");
        software = true;
    } else if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        const auto* text = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
        name = QString::fromLatin1(text ? text : "unknown");
        // A hardware API whose driver string names a known CPU rasteriser is still reported as
        // software.
        for (const char* rasteriser : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
            software = software || name.contains(QLatin1String(rasteriser), Qt::CaseInsensitive);
    }
    // m_software is read on the GUI thread, so it is written there by a queued call on this
    // object's thread, not on the render thread.
    QMetaObject::invokeMethod(
        this,
        [this, name, software] {
            m_software = software;
            emit renderer_detected(name, software);
        },
        Qt::QueuedConnection);
}

}  // namespace veltrane::app
