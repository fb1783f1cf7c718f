/*
 * Builds the level axis title for a weighting choice and level scale, and the per-bin dB weighting
 * curve that the audio processor holds for that choice.
 */
#include "views/common/weightingcurve.h"

#include "audio/calibration.h"
#include "views/common/exportlevels.h"
#include "views/common/levelscale.h"

namespace veltrane::views {

QString weighting_axis_title(int weighting, int level_scale) {
    const bool spl = audio::Calibration::instance().calibrated(0);
    const QString letter = weighting_letter(weighting);
    if (level_scale == kPowerScale && !spl) {
        // As the power scale has always been titled.
        return letter.isEmpty() ? QStringLiteral("PSD (dB)") : QStringLiteral("PSD (dB %1)").arg(letter);
    }
    // Uncalibrated, the unit is dB FS, with the weighting letter when there is one; e.g. the
    // amplitude scale with no letter gives "Level (dB FS)", and the density scale appends /Hz to
    // the unit.
    QString unit =
        spl ? audio::Calibration::calibrated_unit(letter)
            : (letter.isEmpty() ? QStringLiteral("dB FS") : QStringLiteral("dB(%1) FS").arg(letter));
    if (level_scale == kDensityScale)
        return QStringLiteral("PSD (") + unit + QStringLiteral("/Hz)");
    return (level_scale == kAmplitudeScale ? QStringLiteral("Level (") : QStringLiteral("PSD (")) + unit +
           QStringLiteral(")");
}

std::vector<double> weighting_curve(const signal::audioproc& proc, int weighting) {
    if (weighting == 0)
        return std::vector<double>(proc.get_freq_scale()->size(), 0.0);
    const auto curves = proc.get_freq_weighting();
    // 1 and 2 pick A and B; any other nonzero value, a negative one included, falls to C. The
    // curve is returned as a copy.
    const auto& curve = weighting == 1 ? curves.A : weighting == 2 ? curves.B : curves.C;
    return *curve;
}

}  // namespace veltrane::views
