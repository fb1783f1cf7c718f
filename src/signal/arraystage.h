#pragma once

#include "core/array2d.h"
#include "signal/transformpipeline.h"

namespace veltrane::signal {

// A pipeline stage that turns one array of levels into another. A stage writes
// push(data, out); the allocating and the pipeline form follow from it.
class ArrayStage : public TransformStage {
public:
    // Into out, reusing its storage.
    virtual void push(Array2DView<double> data, Array2D& out) = 0;
    Array2D push(Array2DView<double> data);
    // Takes and gives an Array2D.
    PipelineData push(PipelineData data) override;
};

}  // namespace veltrane::signal
