#include "views/levels/iec.h"

namespace veltrane::views {

double dB_to_IEC(double dB) {
    // Each range is closed below and open above; NaN fails every comparison
    // and falls through to the last line.
    if (dB < -70.0)
        return 0.0;
    if (dB < -60.0)
        return (dB + 70.0) * 0.0025;
    if (dB < -50.0)
        return (dB + 60.0) * 0.005 + 0.025;
    if (dB < -40.0)
        return (dB + 50.0) * 0.0075 + 0.075;
    if (dB < -30.0)
        return (dB + 40.0) * 0.015 + 0.15;
    if (dB < -20.0)
        return (dB + 30.0) * 0.02 + 0.3;
    return (dB + 20.0) * 0.025 + 0.5;
}

}  // namespace veltrane::views
