#pragma once

#include <QImage>
#include <QSGTexture>
#include <vector>

namespace veltrane::plotting {

// A texture that takes a whole image or strips of columns and uploads only
// those on its next bind, so a scrolling image costs one narrow upload per
// batch instead of the whole image per frame.
// Thread contract: render thread only. The stage calls run in the scene
// graph's synchronisation (GUI thread blocked) and copy what they need, so
// bind() never reads GUI-thread data.
class RingTexture : public QSGTexture {
public:
    RingTexture() = default;
    ~RingTexture() override;

    // The whole image; its size becomes the texture size.
    void stage_image(const QImage& image);
    // Columns [x, x + width) of `image`, which has the texture's size.
    void stage_columns(const QImage& image, int x, int width);
    bool has_staged() const { return m_full || !m_strips.empty(); }
    std::size_t staged_strips() const { return m_strips.size(); }

    int textureId() const override;
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }
    void bind() override;

private:
    struct Strip {
        int x;
        QImage pixels;
    };

    mutable unsigned int m_id = 0;
    QSize m_size;
    bool m_full = false;
    QImage m_image;
    std::vector<Strip> m_strips;
};

}  // namespace veltrane::plotting
