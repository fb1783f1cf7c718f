#pragma once

#include <QString>
#include <cstddef>
#include <vector>

#include "signal/audioproc.h"

namespace veltrane::views {

// 0 none, 1 A, 2 B, any other value C: the choice of the weighting rows.
// "PSD (dB)", "PSD (dB A)", "PSD (dB B)", "PSD (dB C)".
QString weighting_axis_title(int weighting, int level_scale = 0);

// The selected curve in dB, one value per bin: zeros for none.
std::vector<double> weighting_curve(const signal::audioproc& proc, int weighting);

}  // namespace veltrane::views
