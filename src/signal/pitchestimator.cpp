#include "signal/pitchestimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::signal {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Candidates for p/2 and p/3 need a little slack: p itself is a bin.
constexpr double kSubReach = 1.0;
}  // namespace

PitchEstimator::PitchEstimator() : m_skirt_ratio(std::pow(10.0, kSkirtDb / 10.0)) {
    m_samples.reserve(kMedianSamples);
}

double PitchEstimator::noise_level(std::span<const double> power) {
    const std::size_t stride = std::max<std::size_t>(1, (power.size() + kMedianSamples - 1) / kMedianSamples);
    m_samples.clear();
    for (std::size_t k = 1; k < power.size(); k += stride)
        m_samples.push_back(std::isnan(power[k]) ? 0.0 : power[k]);
    const auto middle = m_samples.begin() + static_cast<std::ptrdiff_t>(m_samples.size() / 2);
    std::nth_element(m_samples.begin(), middle, m_samples.end());
    return *middle;
}

bool PitchEstimator::is_peak(std::size_t j) const {
    // Bin 0 is the DC bin, the last one Nyquist's: neither is a tone's
    // centre, and the interpolation needs both neighbours.
    if (j < 1 || j + 1 >= m_power.size())
        return false;
    const double p = m_power[j];
    if (!(p >= m_floor && p > 0.0 && p >= m_power[j - 1] && p >= m_power[j + 1]))
        return false;
    const std::size_t lo = j > kSkirtBins ? j - kSkirtBins : 0;
    const std::size_t hi = std::min(j + kSkirtBins, m_power.size() - 1);
    const double limit = p * m_skirt_ratio;
    for (std::size_t k = lo; k <= hi; ++k)
        if (m_power[k] > limit)
            return false;
    return true;
}

std::size_t PitchEstimator::peak_near(double x, double reach) const {
    const double lo = std::max(1.0, std::ceil(x - reach));
    const double hi = std::min(static_cast<double>(m_power.size()) - 2.0, std::floor(x + reach));
    std::size_t best = kNone;
    for (double k = lo; k <= hi; k += 1.0) {
        const auto j = static_cast<std::size_t>(k);
        if (is_peak(j) && (best == kNone || m_power[j] > m_power[best]))
            best = j;
    }
    return best;
}

double PitchEstimator::above_floor(std::size_t k) const {
    if (k >= m_power.size())
        return 1.0;
    const double p = m_power[k];
    return p > m_floor ? p / m_floor : 1.0;
}

double PitchEstimator::product(std::size_t k) const {
    // The h-th harmonic of a fundamental anywhere inside bin k lies within
    // h/2 bins of h k: the compressed spectra take the maximum over it.
    const auto widest = [this](std::size_t centre) {
        return std::max({above_floor(centre - 1), above_floor(centre), above_floor(centre + 1)});
    };
    return above_floor(k) * widest(2 * k) * widest(3 * k);
}

std::size_t PitchEstimator::sub_multiple(std::size_t best) const {
    const double tolerance = std::pow(10.0, -kOctaveToleranceDb / 10.0);
    const double needed = product(best) * tolerance;
    std::size_t chosen = kNone;
    double chosen_product = 0.0;
    for (const int m : {2, 3}) {
        const double x = static_cast<double>(best) / m;
        const double lo = std::max(1.0, std::round(x) - kSubReach);
        for (double c = lo; c <= std::round(x) + kSubReach; c += 1.0) {
            const auto k = static_cast<std::size_t>(c);
            if (k >= best || peak_near(c, 1.0) == kNone)
                continue;
            const double s = product(k);
            if (s < needed || s <= chosen_product)
                continue;
            // The harmonics the sub-multiple adds must be there: 3k for
            // half the pitch, 2k for a third.
            const double added = m == 2 ? 3.0 * c : 2.0 * c;
            if (peak_near(added, 2.0) == kNone)
                continue;
            chosen = k;
            chosen_product = s;
        }
    }
    return chosen;
}

double PitchEstimator::peak_position(std::size_t j) const {
    // For a Hann window the magnitudes of the peak bin and its neighbours
    // give the offset of a lone sinusoid exactly:
    // d = 2 (|X+| - |X-|) / (|X-| + 2 |X0| + |X+|).
    const double lower = std::sqrt(std::max(m_power[j - 1], 0.0));
    const double centre = std::sqrt(m_power[j]);
    const double upper = std::sqrt(std::max(m_power[j + 1], 0.0));
    const double offset = 2.0 * (upper - lower) / (lower + 2.0 * centre + upper);
    return static_cast<double>(j) + std::clamp(offset, -1.0, 1.0);
}

double PitchEstimator::refine(std::size_t fundamental) const {
    // Least squares of f_h = h f0 with the harmonics' powers as weights:
    // f0 = sum(w h f_h) / sum(w h^2). Higher harmonics pin f0 finer, and each
    // one is searched where the fit so far puts it.
    const double first = peak_position(fundamental);
    if (!std::isfinite(first))
        return first;  // an infinite power in: nothing to fit
    double weighted = m_power[fundamental] * first;
    double norm = m_power[fundamental];
    double f0 = first;
    const double last = static_cast<double>(m_power.size()) - 2.0;
    for (int h = 2; h <= kRefineHarmonics; ++h) {
        const double x = h * f0;
        if (x + 1.0 > last)
            break;
        const std::size_t j = peak_near(x, 1.0);
        if (j == kNone)
            continue;
        const double position = peak_position(j);
        if (std::abs(position - x) > 1.0)
            continue;
        weighted += m_power[j] * h * position;
        norm += m_power[j] * h * h;
        f0 = weighted / norm;
    }
    // A fit that left the fundamental's own peak went astray.
    return std::abs(f0 - first) <= 1.0 ? f0 : first;
}

double PitchEstimator::estimate(std::span<const double> power, double bin_hz, double min_power) {
    m_power = power;
    m_fundamental_power = 0.0;
    if (power.size() < 4 || !(bin_hz > 0.0))
        return kNaN;

    // The strongest peak sets the floor; a DC offset is no peak.
    m_floor = std::numeric_limits<double>::infinity();
    double strongest = 0.0;
    const std::size_t last = power.size() - 1;
    for (std::size_t j = 1; j < last; ++j)
        if (power[j] > strongest && power[j] >= power[j - 1] && power[j] >= power[j + 1])
            strongest = power[j];
    if (!(strongest > 0.0) || !(strongest >= min_power))
        return kNaN;
    m_floor = std::max({min_power, strongest * std::pow(10.0, -kRangeDb / 10.0),
                        kNoiseFactor * noise_level(power), std::numeric_limits<double>::min()});

    // Only bins at or beside a peak are candidates; the first of equal
    // products wins.
    std::size_t best = kNone;
    double best_product = 0.0;
    for (std::size_t j = 1; j < last; ++j) {
        if (!is_peak(j))
            continue;
        for (std::size_t k = j - 1; k <= j + 1; ++k) {
            if (k == 0)
                continue;
            const double s = product(k);
            if (s > best_product) {
                best = k;
                best_product = s;
            }
        }
    }
    if (best == kNone)
        return kNaN;

    // Each step takes a half or a third: a few are all there can be.
    for (int step = 0; step < 8; ++step) {
        const std::size_t lower = sub_multiple(best);
        if (lower == kNone)
            break;
        best = lower;
    }

    const std::size_t fundamental = peak_near(static_cast<double>(best), 1.0);
    if (fundamental == kNone)
        return kNaN;
    m_fundamental_power = power[fundamental];
    return refine(fundamental) * bin_hz;
}

}  // namespace veltrane::signal
