/*
 * Feeds data through the stages in order, each one taking the previous one's output; with no
 * stages the data comes back unchanged.
 */
#include "signal/transformpipeline.h"

namespace veltrane::signal {

PipelineData Transform_Pipeline::push(PipelineData data) {
    for (TransformStage* block : m_blocks)
        data = block->push(std::move(data));
    return data;
}

}  // namespace veltrane::signal
