#pragma once

namespace veltrane::views {

// Position on the meter scale of a level in dB FS: 0 at the bottom (-70 dB and
// below), 1 at 0 dB FS, piecewise linear in between with finer resolution
// towards the top. Levels above 0 dB map above 1; -inf maps to 0; NaN stays NaN.
double dB_to_IEC(double dB);

}  // namespace veltrane::views
