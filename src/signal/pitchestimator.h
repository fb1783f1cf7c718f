#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace veltrane::signal {

// Fundamental frequency of one power spectrum of a Hann-windowed frame
// (|X|^2 / N^2, N/2 + 1 bins), shared by every view that names a pitch.
//
// The coarse estimate is the harmonic product of the spectrum and its
// compressions by 2 and 3, taken only at bins that hold a spectral peak of
// their own, so a lone peak (a pure sine) is its own fundamental. Levels
// under a floor count as absent, so the product no longer depends on how
// deep the noise is: the floor is the caller's threshold, kRangeDb below the
// strongest peak or kNoiseFactor above the median bin, whichever is highest.
// A sub-multiple (p/2, p/3) replaces the winner p when its product comes
// within kOctaveToleranceDb and the harmonic it adds (3p/2, resp. 2p/3) is
// a real peak: a voice's fundamental is often weaker than its second and
// third harmonics. The result is refined off the bin grid: each harmonic's
// peak is interpolated with the Hann window's three-bin formula (exact for
// a lone sinusoid), and the fundamental is their power-weighted
// least-squares fit.
//
// Thread contract: none of its own; one instance per caller. estimate()
// never allocates.
class PitchEstimator {
public:
    static constexpr double kRangeDb = 60.0;
    // Exponentially distributed noise powers exceed 30 times their median
    // with a probability of 2^-30.
    static constexpr double kNoiseFactor = 30.0;
    // Bins sampled for the median, evenly spread.
    static constexpr std::size_t kMedianSamples = 1024;
    // A local maximum this far below a bin within kSkirtBins of it lies on
    // that bin's skirt (window leakage, or noise riding on it): no peak.
    static constexpr double kSkirtDb = 20.0;
    static constexpr std::size_t kSkirtBins = 6;
    // How far a weak fundamental's product may fall short of its second or
    // third harmonic's and still be preferred.
    static constexpr double kOctaveToleranceDb = 40.0;
    // Harmonics fitted in the refinement (the fundamental included).
    static constexpr int kRefineHarmonics = 8;

    PitchEstimator();

    // Pitch in Hz, or NaN when no bin of at least `min_power` holds a peak.
    // `bin_hz` is the spacing of the bins (sample rate / N).
    double estimate(std::span<const double> power, double bin_hz, double min_power = 0.0);

    // Power of the fundamental's peak bin in the last estimate; 0 without one.
    double fundamental_power() const { return m_fundamental_power; }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool is_peak(std::size_t j) const;
    // The strongest peak among the bins within `reach` of position x.
    std::size_t peak_near(double x, double reach) const;
    // A power over the floor, 1 at or below it and beyond the spectrum.
    double above_floor(std::size_t k) const;
    double product(std::size_t k) const;
    // A sub-multiple of `best` that explains the spectrum as well, or kNone.
    std::size_t sub_multiple(std::size_t best) const;
    // Peak position in bins, interpolated.
    double peak_position(std::size_t j) const;
    double refine(std::size_t fundamental) const;

    double noise_level(std::span<const double> power);

    const double m_skirt_ratio;
    std::span<const double> m_power;
    std::vector<double> m_samples;  // capacity kMedianSamples
    double m_floor = 0.0;
    double m_fundamental_power = 0.0;
};

}  // namespace veltrane::signal
