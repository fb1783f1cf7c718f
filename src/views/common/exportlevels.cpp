/*
 * Supplies the text and numbers that the views' exports attach to levels: the names of a weighting
 * index, the level shown for no power, the unit of each channel's levels from the calibration, and
 * a phrase for the averaging mode. Index 0 is none, 1 is A, 2 is B, and every other index is C.
 */
#include "views/common/exportlevels.h"

#include <cmath>
#include <limits>

#include "audio/calibration.h"
#include "signal/weighting.h"

namespace veltrane::views {

QString weighting_name(int weighting) {
    switch (weighting) {
        case 0:
            return QStringLiteral("none");
        case 1:
            return QStringLiteral("A");
        case 2:
            return QStringLiteral("B");
        default:
            return QStringLiteral("C");
    }
}

namespace {
double pick(const signal::Weighting& w, int weighting) {
    // Any other index, 0 included, picks C; spectrum_floor_db returns before reaching this for 0.
    return weighting == 1 ? w.A : weighting == 2 ? w.B : w.C;
}
}  // namespace

double spectrum_floor_db(double power_floor, int weighting, double frequency) {
    // A power floor of 1e-12 gives -120 dB; a floor of 0 gives -inf.
    const double floor_db = 10.0 * std::log10(power_floor);
    if (weighting == 0)
        return floor_db;
    // Without its own floor the weighting shows its nulls.
    if (std::isinf(pick(signal::weighting_db(frequency, 0.0), weighting)))
        return std::numeric_limits<double>::infinity();
    return floor_db + pick(signal::weighting_db(frequency), weighting);
}

QString weighting_letter(int weighting) {
    return weighting == 0 ? QString() : weighting_name(weighting);
}

QString level_reference(int channels, const QString& weighting) {
    const auto& calibration = audio::Calibration::instance();
    QStringList units;
    // At least one slot is read, so 0 channels still yield slot 0's unit.
    for (int slot = 0; slot < std::max(1, channels); ++slot)
        units << calibration.unit(slot, weighting);
    units.removeDuplicates();
    // One unit left after removing duplicates means every channel agrees.
    if (units.size() == 1)
        return units.front();
    QStringList parts;
    for (int slot = 0; slot < channels; ++slot)
        parts << QStringLiteral("channel %1 %2").arg(slot + 1).arg(calibration.unit(slot, weighting));
    return parts.join(QStringLiteral(", "));
}

QString averaging_description(signal::PowerAverage::Mode mode, int count, const QString& what) {
    using Mode = signal::PowerAverage::Mode;
    switch (mode) {
        case Mode::Linear:
            return QStringLiteral("linear over the last %1 %2, of the power").arg(count).arg(what);
        case Mode::Infinite:
            return QStringLiteral("linear over all %1 since the last reset, of the power").arg(what);
        case Mode::MaxHold:
            return QStringLiteral("maximum hold since the last reset, of the power");
        // The exponential mode, and any value outside the enum, fall through to the final return.
        case Mode::Exponential:
            break;
    }
    return QStringLiteral("exponential, of the power");
}

}  // namespace veltrane::views
