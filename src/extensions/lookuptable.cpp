/*
 * Maps each value of a 2D view through a palette into a packed row-major pixel buffer; the output
 * rows are contiguous, while the input rows follow the view's stride.
 */
#include "extensions/lookuptable.h"

#include <algorithm>

#include "core/error.h"

namespace veltrane::extensions {

void color_from_float_2D(std::span<const std::uint32_t> colors, Array2DView<double> data,
                         std::span<std::uint32_t> out) {
    const std::size_t rows = data.rows();
    const std::size_t cols = data.cols();
    if (out.size() != rows * cols)
        throw Error("color_from_float_2D: output size does not match the data");
    if (colors.empty()) {
        // Opaque black, with alpha byte 0xFF, since there is no palette entry to read.
        std::fill(out.begin(), out.end(), 0xFF000000u);
        return;
    }
    const std::size_t last = colors.size() - 1;
    const std::uint32_t* palette = colors.data();
    for (std::size_t r = 0; r < rows; ++r) {
        const double* src = data.data() + r * data.stride();
        std::uint32_t* dst = out.data() + r * cols;
        for (std::size_t c = 0; c < cols; ++c)
            dst[c] = palette[palette_index(src[c], last)];
    }
}

PixelArray color_from_float_2D(std::span<const std::uint32_t> colors, Array2DView<double> data) {
    PixelArray out(data.rows(), data.cols());
    color_from_float_2D(colors, data, out.data);
    return out;
}

}  // namespace veltrane::extensions
