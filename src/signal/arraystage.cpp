/*
 * Builds the allocating form and the PipelineData form of push on the stage's own push(data, out).
 */
#include "signal/arraystage.h"

#include <variant>

namespace veltrane::signal {

Array2D ArrayStage::push(Array2DView<double> data) {
    Array2D out;
    push(data, out);
    return out;
}

PipelineData ArrayStage::push(PipelineData data) {
    // std::get throws std::bad_variant_access when data holds no Array2D.
    return push(std::get<Array2D>(data).view());
}

}  // namespace veltrane::signal
