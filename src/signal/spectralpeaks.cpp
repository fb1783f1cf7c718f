/*
 * Locates and refines peaks in a Hann-windowed power spectrum. interpolate_hann_peak moves a bin
 * off the grid and corrects its power by the window's response. peak_near refines the strongest
 * bin in a span around a fractional position. PeakFinder collects local maxima, draws them
 * strongest first off a heap, keeps each one that passes the prominence test and refines it the
 * same way, reusing m_candidates between calls.
 */
#include "signal/spectralpeaks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrane::signal {

namespace {

// The Hann window's power response d bins off a tone, relative to on it.
double hann_response(double d) {
    // The formula is 0/0 at d = 0, where its limit is 1.
    if (d == 0.0)
        return 1.0;
    const double x = std::numbers::pi * d;
    // For d in 0 ... 0.5 the denominator never reaches its pole at d = 1. At d = 0.5 the response
    // is (0.6366 / 0.75)^2 = 0.7205, about -1.42 dB.
    const double r = std::sin(x) / x / (1.0 - d * d);
    return r * r;
}

}  // namespace

SpectralPeak interpolate_hann_peak(std::span<const double> power, std::size_t bin) {
    SpectralPeak peak{bin, static_cast<double>(bin), bin < power.size() ? power[bin] : 0.0};
    // The negated comparison also sends NaN powers back as the bare bin.
    if (bin < 1 || bin + 1 >= power.size() || !(power[bin] > 0.0))
        return peak;
    const double a = std::sqrt(power[bin]);
    // The max(0, ...) keeps sqrt away from negative powers.
    const double left = std::sqrt(std::max(0.0, power[bin - 1]));
    const double right = std::sqrt(std::max(0.0, power[bin + 1]));
    const double b = std::max(left, right);
    // Equal neighbours put the tone to the right.
    const double side = right >= left ? 1.0 : -1.0;
    // b = a gives d = 0.5, halfway. b = a/2 gives d = 0. The clamp holds d in range when `bin` is
    // not a true local maximum, as peak_near can pass.
    const double d = std::clamp((2.0 * b - a) / (a + b), 0.0, 0.5);
    peak.position = static_cast<double>(bin) + side * d;
    // The response is at most 1, so the power only grows: by about 1.42 dB at d = 0.5.
    peak.power = power[bin] / hann_response(d);
    return peak;
}

SpectralPeak peak_near(std::span<const double> power, double centre, double reach) {
    if (power.empty())
        return {};
    const double top = static_cast<double>(power.size() - 1);
    const auto lo = static_cast<std::size_t>(std::clamp(std::ceil(centre - reach), 0.0, top));
    // centre 10.3 with reach 2 gives lo = 9 and hi = 12. A negative reach, or a centre past both
    // ends, can leave lo > hi.
    const auto hi = static_cast<std::size_t>(std::clamp(std::floor(centre + reach), 0.0, top));
    // Starting at the lower index gives an empty span a defined bin; the strict > keeps the lowest
    // of equal bins.
    std::size_t best = std::min(lo, hi);
    for (std::size_t k = lo; k <= hi; ++k)
        if (power[k] > power[best])
            best = k;
    return interpolate_hann_peak(power, best);
}

void PeakFinder::find(std::span<const double> power, std::size_t first, std::size_t last, std::size_t count,
                      double prominence_db, std::vector<SpectralPeak>& out) {
    out.clear();
    if (power.size() < 3 || count == 0)
        return;
    first = std::max<std::size_t>(first, 1);
    // These bounds guarantee that k - 1 and k + 1 exist in the loop below.
    last = std::min(last, power.size() - 2);
    if (first > last)
        return;
    // A prominence of 20 dB gives a ratio of 100.
    const double ratio = std::pow(10.0, prominence_db / 10.0);
    m_candidates.clear();
    for (std::size_t k = first; k <= last; ++k) {
        const double p = power[k];
        // Strictly above the left and at least the right, a flat top counts once, at its leftmost
        // bin: in 1, 3, 3, 1 only bin 1 qualifies. Bins of no power never do.
        if (p > power[k - 1] && p >= power[k + 1] && p > 0.0)
            m_candidates.push_back(k);
    }
    // Strongest first, off a heap: the prominence walk only for as many as
    // it takes.
    const auto weaker = [&](std::size_t a, std::size_t b) { return power[a] < power[b]; };
    // A max-heap by power, so pop_heap moves the strongest remaining candidate to the back.
    std::make_heap(m_candidates.begin(), m_candidates.end(), weaker);
    while (!m_candidates.empty() && out.size() < count) {
        std::pop_heap(m_candidates.begin(), m_candidates.end(), weaker);
        const std::size_t k = m_candidates.back();
        m_candidates.pop_back();
        // Walk each way to a higher bin (or the range's end), keeping the
        // lowest level passed: the peak stands above the higher of the two.
        const double p = power[k];
        double left_min = p;
        // The walk stops before a higher bin, at `first`, or after kProminenceReach steps.
        for (std::size_t j = k, steps = 0; j > first && steps < kProminenceReach; ++steps) {
            --j;
            if (power[j] > p)
                break;
            left_min = std::min(left_min, power[j]);
        }
        double right_min = p;
        for (std::size_t j = k, steps = 0; j < last && steps < kProminenceReach; ++steps) {
            ++j;
            if (power[j] > p)
                break;
            right_min = std::min(right_min, power[j]);
        }
        // The higher of the two minima is the saddle to clear. p = 1e-3 with minima 1e-6 and 1e-4
        // at 20 dB needs 1e-2, so the peak is dropped.
        if (p >= std::max(left_min, right_min) * ratio)
            out.push_back(interpolate_hann_peak(power, k));
    }
}

}  // namespace veltrane::signal
