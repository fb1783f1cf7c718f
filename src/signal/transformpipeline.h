#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "core/array2d.h"
#include "extensions/lookuptable.h"

namespace veltrane::signal {

// What flows between stages: levels as doubles (rows = frequency, columns =
// time, oldest first) or, after the colour stage, RGB32 pixels.
using PipelineData = std::variant<Array2D, extensions::PixelArray>;

// One stage of a Transform_Pipeline. A stage that receives the wrong kind of
// data throws std::bad_variant_access.
class TransformStage {
public:
    virtual ~TransformStage() = default;
    virtual PipelineData push(PipelineData data) = 0;
};

// Passes data through each stage's push in order and returns the last
// result. The stages are not owned: their owner keeps them alive.
// Thread contract: GUI thread only, like its stages.
class Transform_Pipeline {
public:
    explicit Transform_Pipeline(std::vector<TransformStage*> blocks) : m_blocks(std::move(blocks)) {}
    PipelineData push(PipelineData data);

private:
    std::vector<TransformStage*> m_blocks;
};

}  // namespace veltrane::signal
