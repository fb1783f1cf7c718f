#pragma once

#include <array>
#include <cstdint>

namespace veltrane::plotting {

// One colour of the spectrogram's table: r, g, b in [0, 1].
using ColorTableEntry = std::array<double, 3>;
inline constexpr std::size_t kColorTableSize = 256;
using ColorTable = std::array<ColorTableEntry, kColorTableSize>;
using Palette = std::array<std::uint32_t, kColorTableSize>;

// The level colours, darkest (lowest level) first: near-black through blue,
// violet and red to orange, yellow and near-white, with rising lightness.
// Built once, on first use, from sixteen-step anchor rows joined by a
// shape-preserving cubic, so no channel overshoots between anchors.
const ColorTable& color_table();

// The table as opaque 0xAARRGGBB pixels (QRgb), each component
// int(component * 255), truncated.
Palette make_palette();

// Entry of `palette` nearest to `rgb` (its index); reads a colour back as a
// level, also for colours blended by smooth scaling.
int nearest_palette_index(const Palette& palette, std::uint32_t rgb);

}  // namespace veltrane::plotting
