#pragma once

#include "core/array2d.h"
#include "extensions/lookuptable.h"
#include "plotting/colormap.h"
#include "signal/transformpipeline.h"

namespace veltrane::plotting {

// The spectrogram pipeline's last stage: levels normalised to the colour
// axis (0 bottom, 1 top) become opaque RGB32 pixels of the colour table.
// Thread contract: GUI thread only.
class Color_Transform : public signal::TransformStage {
public:
    Color_Transform();

    void prepare_palette();
    const Palette& palette() const { return m_palette; }

    // Same shape as data, row-major. Values below 0, NaN and -inf take the
    // first entry; values above 1 and +inf the last.
    extensions::PixelArray push(Array2DView<double> data) const;
    signal::PipelineData push(signal::PipelineData data) override;

private:
    Palette m_palette{};
};

}  // namespace veltrane::plotting
