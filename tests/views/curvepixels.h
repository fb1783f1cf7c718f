#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>
#include <utility>

namespace veltrane::test {

// The first and last row of column px, inside `area` but clear of its
// border, whose pixel is within `tolerance` (sum over R, G, B) of `color`;
// (-1, -1) when there is none.
inline std::pair<int, int> curve_rows(const QImage& image, const QRect& area, int px, const QColor& color,
                                      int tolerance = 90) {
    int first = -1, last = -1;
    for (int py = area.y() + 1; py < area.bottom(); ++py) {
        const QRgb p = image.pixel(px, py);
        if (std::abs(qRed(p) - color.red()) + std::abs(qGreen(p) - color.green()) +
                std::abs(qBlue(p) - color.blue()) <
            tolerance) {
            if (first < 0)
                first = py;
            last = py;
        }
    }
    return {first, last};
}

}  // namespace veltrane::test
