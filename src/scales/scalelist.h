#pragma once

#include <array>

#include "scales/erbscale.h"
#include "scales/frequencyscale.h"
#include "scales/linearscale.h"
#include "scales/logarithmicscale.h"
#include "scales/melscale.h"
#include "scales/octavescale.h"

namespace veltrane::scales {

// Settings choosers list the scales in this order and persist the index.
inline constinit const std::array<const FrequencyScale*, 5> ALL{&Linear, &Logarithmic, &Mel, &Erb, &Octave};

// Scale at a chooser index; an index out of range (a damaged settings file)
// gives `Linear`.
const FrequencyScale& scaleAt(int index);
// Position of a scale in ALL.
int indexOf(const FrequencyScale& scale);

}  // namespace veltrane::scales
