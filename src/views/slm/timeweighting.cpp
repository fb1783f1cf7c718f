/*
 * Derives the per-sample coefficients from the rise time and the sample rate; only the impulse
 * type gets a hold decay, and the others keep decay 0.
 */
#include "views/slm/timeweighting.h"

#include <cmath>

namespace veltrane::views {

namespace {

double rise_seconds(TimeWeighting::Type type) {
    switch (type) {
        case TimeWeighting::Type::S:
            return TimeWeighting::kSlowSeconds;
        case TimeWeighting::Type::I:
            return TimeWeighting::kImpulseRiseSeconds;
        case TimeWeighting::Type::F:
            break;
    }
    return TimeWeighting::kFastSeconds;
}

}  // namespace

TimeWeighting::TimeWeighting(Type type, double sample_rate) : m_type(type) {
    m_c.keep = std::exp(-1.0 / (rise_seconds(type) * sample_rate));
    // expm1 avoids the cancellation that 1 - exp(x) suffers for tiny x: F at 48 kHz gives x =
    // -1/6000, so take is about 1.67e-4.
    m_c.take = -std::expm1(-1.0 / (rise_seconds(type) * sample_rate));
    if (type == Type::I)
        m_c.decay = std::exp(-1.0 / (kImpulseDecaySeconds * sample_rate));
}

}  // namespace veltrane::views
