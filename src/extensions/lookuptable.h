#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/array2d.h"

namespace veltrane::extensions {

// Row-major rows x cols array of 32-bit pixels (0xAARRGGBB, as QRgb), ready
// to be wrapped as an RGB32 image.
struct PixelArray {
    std::vector<std::uint32_t> data;
    std::size_t rows = 0;
    std::size_t cols = 0;

    PixelArray() = default;
    PixelArray(std::size_t r, std::size_t c) : data(r * c), rows(r), cols(c) {}
    std::uint32_t operator()(std::size_t r, std::size_t c) const { return data[r * cols + c]; }
};

// Palette index of a value in [0, 1]: entry 0 at 0, the last entry at 1,
// truncated in between (the colour bar's correspondence). Values below 0,
// NaN and -inf give entry 0; values above 1 and +inf the last entry.
// `last` is the palette size minus one.
inline std::size_t palette_index(double v, std::size_t last) {
    double x = v * static_cast<double>(last);
    x = x > 0.0 ? x : 0.0;  // NaN fails the comparison
    x = x < static_cast<double>(last) ? x : static_cast<double>(last);
    return static_cast<std::size_t>(x);
}

// Colour lookup of every value of data into out (data.rows() * data.cols()
// values, row-major). An empty palette gives opaque black. No allocation.
void color_from_float_2D(std::span<const std::uint32_t> colors, Array2DView<double> data,
                         std::span<std::uint32_t> out);
PixelArray color_from_float_2D(std::span<const std::uint32_t> colors, Array2DView<double> data);

}  // namespace veltrane::extensions
