/*
 * Measures a tone's fundamental, its harmonics, THD and THD+N from one power spectrum whose bins
 * are bin_hz apart. analyse finds the fundamental near a given frequency, then looks for each
 * harmonic near a multiple of it inside the band set by set_band. Each tone's power is the sum of
 * a lobe of bins around its centre, and levels are relative to the fundamental's lobe. The THD+N
 * residual is the band total with the fundamental notched out.
 */
#include "signal/harmonicanalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "signal/spectralpeaks.h"

namespace veltrane::signal {

namespace {

// Sums the bins centre ± kLobeBins, clipped to the spectrum; power must not be empty.
double lobe_sum(std::span<const double> power, std::size_t centre) {
    const std::size_t lo = centre > std::size_t(HarmonicAnalysis::kLobeBins)
                               ? centre - std::size_t(HarmonicAnalysis::kLobeBins)
                               : 0;
    const std::size_t hi = std::min(centre + std::size_t(HarmonicAnalysis::kLobeBins), power.size() - 1);
    double sum = 0.0;
    for (std::size_t k = lo; k <= hi; ++k)
        sum += power[k];
    return sum;
}

}  // namespace

void HarmonicAnalysis::set_band(double low_hz, double high_hz) {
    // Bounds given in either order are accepted.
    m_low = std::min(low_hz, high_hz);
    m_high = std::max(low_hz, high_hz);
}

HarmonicAnalysis::Result HarmonicAnalysis::analyse(std::span<const double> power, double bin_hz,
                                                   double near_hz) const {
    Result r;
    // Any failed check returns the default Result, and a NaN bin width fails !(bin_hz > 0).
    if (power.size() < 8 || !(bin_hz > 0.0) || !std::isfinite(near_hz) || near_hz <= 0.0)
        return r;
    const double lobe = kLobeBins;
    const double centre = near_hz / bin_hz;
    // The fundamental must sit at least 2 kLobeBins + 1 bins up, so its lobe stays clear of the
    // lowest bins.
    if (centre < 2 * lobe + 1)
        return r;
    const SpectralPeak fundamental = peak_near(power, centre, std::max(lobe, centre / 4));
    const double f1_bins = fundamental.position;
    if (!(power[fundamental.bin] > 0.0) || f1_bins < 2 * lobe + 1)
        return r;
    r.valid = true;
    r.fundamental = f1_bins * bin_hz;
    r.fundamental_power = lobe_sum(power, fundamental.bin);
    // Slot 0 is the fundamental itself: present, at 0 dB, with no error.
    r.harmonics[0] = {true, r.fundamental, 0.0, 0.0};

    const double top = static_cast<double>(power.size() - 1) - lobe;
    double harmonic_power = 0.0;
    for (int n = 2; n <= kHarmonics; ++n) {
        Harmonic& h = r.harmonics[std::size_t(n - 1)];
        const double expected = n * f1_bins;
        // Harmonics past top, where the lobe would overrun the spectrum, or outside the band are
        // left not present.
        if (expected > top || expected * bin_hz > m_high || expected * bin_hz < m_low)
            continue;
        const SpectralPeak peak = peak_near(power, expected, std::max(lobe, kSearchFraction * f1_bins));
        const std::size_t k = peak.bin;
        // A local maximum needs a strictly lower left neighbour; failing that, the lobe is taken
        // at the rounded expected bin.
        h.peaked = k > 0 && k + 1 < power.size() && power[k] > power[k - 1] && power[k] >= power[k + 1];
        const auto at = h.peaked ? k : static_cast<std::size_t>(std::lround(expected));
        const double p = lobe_sum(power, at);
        h.present = true;
        h.frequency = h.peaked ? peak.position * bin_hz : expected * bin_hz;
        // The 1e-300 floor keeps log10 finite for an all-zero lobe.
        h.level_db = 10.0 * std::log10(std::max(p, 1e-300) / r.fundamental_power);
        h.error_hz = h.peaked ? h.frequency - n * r.fundamental : std::numeric_limits<double>::quiet_NaN();
        harmonic_power += p;
    }
    // Example: harmonics summing to 1e-4 of the fundamental's power give 100 * sqrt(1e-4) = 1%.
    r.thd_percent = 100.0 * std::sqrt(harmonic_power / r.fundamental_power);

    // The residual: every bin within the band less the notch around the
    // fundamental, whose own bins are taken as the mean of its flanks (the
    // noise and distortion under the notch, without the tone).
    const auto first = static_cast<std::size_t>(std::clamp(std::ceil(m_low / bin_hz), 1.0, top + lobe));
    const auto last = static_cast<std::size_t>(std::clamp(std::floor(m_high / bin_hz), 0.0, top + lobe));
    // The notch half-width is a quarter of the fundamental in bins, less one, held between
    // kLobeBins and kNotchBins; a fundamental at 40 bins gives 9 before clamping.
    const auto notch =
        static_cast<std::size_t>(std::clamp(std::floor(f1_bins / 4) - 1.0, lobe, double(kNotchBins)));
    const std::size_t c = fundamental.bin;
    const std::size_t notch_lo = c > notch ? c - notch : 0;
    const std::size_t notch_hi = c + notch;
    double total = 0.0, notched = 0.0;
    std::size_t notched_bins = 0;
    for (std::size_t k = first; k <= last; ++k) {
        total += power[k];
        if (k >= notch_lo && k <= notch_hi) {
            notched += power[k];
            ++notched_bins;
        }
    }
    double flanks = 0.0;
    std::size_t flank_bins = 0;
    // Takes notch + 1 flank bins on each side of the notch, skipping any that fall off the end or
    // on bin 0.
    for (std::size_t j = 1; j <= notch + 1; ++j) {
        if (c >= notch + j + 1) {
            flanks += power[c - notch - j];
            ++flank_bins;
        }
        if (c + notch + j < power.size()) {
            flanks += power[c + notch + j];
            ++flank_bins;
        }
    }
    // The flank mean times the count of notched bins stands in for the noise under the notch.
    const double under_notch = flank_bins ? flanks / double(flank_bins) * double(notched_bins) : 0.0;
    const double residual = std::max(0.0, total - notched + under_notch);
    // An empty or silent band gives 0 rather than dividing by zero.
    r.thd_n_percent = total > 0.0 ? 100.0 * std::sqrt(residual / total) : 0.0;
    return r;
}

}  // namespace veltrane::signal
