#include "plotting/colortransform.h"

#include <variant>

#include "core/log.h"

namespace veltrane::plotting {

Color_Transform::Color_Transform() {
    logging::get("color_transform")->info("palette preparation");
    prepare_palette();
}

void Color_Transform::prepare_palette() {
    m_palette = make_palette();
}

extensions::PixelArray Color_Transform::push(Array2DView<double> data) const {
    // The kernel clamps to [0, 1] as it looks up, so no clamped copy is made.
    return extensions::color_from_float_2D(m_palette, data);
}

signal::PipelineData Color_Transform::push(signal::PipelineData data) {
    return push(std::get<Array2D>(data).view());
}

}  // namespace veltrane::plotting
