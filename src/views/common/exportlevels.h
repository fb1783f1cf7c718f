#pragma once

#include <QString>

#include "signal/poweraverage.h"

namespace veltrane::views {

// Helpers for the views' exports.

// A weighting as exports name it: "none", "A", "B" or "C" (0, 1, 2, any
// other index, as the views' settings keep it).
QString weighting_name(int weighting);

// The level a spectrum bin at `frequency` shows for no power at all:
// 10 log10(power_floor) plus the weighting there, as the views add it; +inf
// where the weighting itself is nil (0 Hz), whose every level is -inf. For
// unfloored_level.
double spectrum_floor_db(double power_floor, int weighting, double frequency);

// The averaging over time as exports state it: "exponential, of the power",
// "linear over the last 16 spectra, of the power", ... (`what` names the
// items averaged).
QString averaging_description(signal::PowerAverage::Mode mode, int count, const QString& what);

}  // namespace veltrane::views
