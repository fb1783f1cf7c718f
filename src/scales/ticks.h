#pragma once

#include "scales/frequencyscale.h"

namespace veltrane::scales {

// The tick rules the scales share.
Ticks linearTicks(double a, double b);
Ticks decadeTicks(double a, double b);
Ticks octaveTicks(double a, double b);

// The rounding the tick rules are built on.
// Decimal exponent of the leading significant digit of the exact value of x
// (0 for zero, infinities and NaN).
int numberPrecision(double x);
double floorWithPrecision(double x, int p);
double ceilWithPrecision(double x, int p);
// The nearest of 1, 2 and 5 times 10^p; ties go to the smaller candidate.
double roundWithPrecision(double x, int p);
// The first multiple of `interval` (counted from x rounded down to the power of
// ten above the interval's leading digit) that is not below x.
double ceilWithinInterval(double x, double interval);

}  // namespace veltrane::scales
