/*
 * Stages either a whole image or strips of columns, each converted into an RGBX8888 copy. The next
 * bind uploads the staged data to one GL texture: the full image first, then the strips over it.
 * After that upload the staged data is dropped.
 */
#include "plotting/ringtexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace veltrane::plotting {

RingTexture::~RingTexture() {
    // Without a current context the texture went with the context.
    if (m_id && QOpenGLContext::currentContext())
        QOpenGLContext::currentContext()->functions()->glDeleteTextures(1, &m_id);
}

void RingTexture::stage_image(const QImage& image) {
    // GL takes bytes in R, G, B, A order on every platform.
    m_image = image.convertToFormat(QImage::Format_RGBX8888);
    m_size = image.size();
    m_full = true;
    m_strips.clear();
}

void RingTexture::stage_columns(const QImage& image, int x, int width) {
    if (width <= 0)
        return;
    // The strip is copied out of `image`, so the caller may change or drop the image before bind
    // runs.
    m_strips.push_back({x, image.copy(x, 0, width, image.height()).convertToFormat(QImage::Format_RGBX8888)});
}

int RingTexture::textureId() const {
    if (!m_id && QOpenGLContext::currentContext())
        QOpenGLContext::currentContext()->functions()->glGenTextures(1, &m_id);
    return static_cast<int>(m_id);
}

void RingTexture::bind() {
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textureId()));
    // This is read before the upload resets m_full, so updateBindOptions receives true only on a
    // bind that replaced the whole texture.
    const bool options = m_full;
    if (has_staged())
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (m_full) {
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_size.width(), m_size.height(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, m_image.constBits());
        m_image = QImage();
        m_full = false;
    }
    for (const Strip& strip : m_strips)
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, strip.x, 0, strip.pixels.width(), strip.pixels.height(),
                            GL_RGBA, GL_UNSIGNED_BYTE, strip.pixels.constBits());
    m_strips.clear();
    updateBindOptions(options);
}

}  // namespace veltrane::plotting
