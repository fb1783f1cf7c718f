#include "views/common/weightingcurve.h"

#include "audio/calibration.h"
#include "views/common/exportlevels.h"

namespace veltrane::views {

QString weighting_axis_title(int weighting) {
    // Calibrated, the unit says so: "PSD (dB(A) SPL)".
    if (audio::Calibration::instance().calibrated(0)) {
        return QStringLiteral("PSD (") + audio::Calibration::calibrated_unit(weighting_letter(weighting)) +
               QStringLiteral(")");
    }
    switch (weighting) {
        case 0:
            return QStringLiteral("PSD (dB)");
        case 1:
            return QStringLiteral("PSD (dB A)");
        case 2:
            return QStringLiteral("PSD (dB B)");
        default:
            return QStringLiteral("PSD (dB C)");
    }
}

std::vector<double> weighting_curve(const signal::audioproc& proc, int weighting) {
    if (weighting == 0)
        return std::vector<double>(proc.get_freq_scale()->size(), 0.0);
    const auto curves = proc.get_freq_weighting();
    const auto& curve = weighting == 1 ? curves.A : weighting == 2 ? curves.B : curves.C;
    return *curve;
}

}  // namespace veltrane::views
