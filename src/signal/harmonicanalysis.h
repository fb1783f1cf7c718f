#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace veltrane::signal {

// Harmonic read-out of a power spectrum of a Hann-windowed frame
// (|X_k|^2 / N^2, bins from 0 Hz), locked to a fundamental near a given
// frequency (a pitch estimate, a marker).
//
// Each component's power is the sum of the bins within kLobeBins of its
// peak: the Hann window's main lobe is 2 bins either side of the tone, and
// the sum over it holds the tone's whole power times the window's
// equivalent noise bandwidth (1.5 bins) wherever between the bins it lies,
// to within 0.01 %. Every figure here is a ratio of such sums, so that
// bandwidth cancels; levels relative to the fundamental are in dB.
//
//   THD   = sqrt(sum of the powers of harmonics 2 ... 10 within the band) /
//           sqrt(the fundamental's), in %;
//   THD+N = sqrt(every bin within the band, less the fundamental) /
//           sqrt(every bin within the band), in %: the residual after
//           removing the fundamental, relative to the whole signal. The
//           fundamental goes with a notch of up to kNotchBins either side
//           (a quarter of its frequency at most), wide enough that the
//           window's leakage beyond it stays under 0.0005 % for a tone
//           above 300 bins; the noise under the notch is taken as the mean
//           of the bins beside it.
//
// Harmonic n is looked for within n * f0 +- a reach of kSearchFraction
// of f0 (at least kLobeBins), its frequency interpolated off the bin grid;
// its inharmonicity is that frequency less n times the fundamental's.
// Thread contract: none of its own. analyse() never allocates.
class HarmonicAnalysis {
public:
    static constexpr int kHarmonics = 10;
    static constexpr int kLobeBins = 3;
    static constexpr int kNotchBins = 128;
    static constexpr double kSearchFraction = 0.1;
    static constexpr double kDefaultLowHz = 20.0;
    static constexpr double kDefaultHighHz = 20000.0;

    struct Harmonic {
        bool present = false;  // within the band and below Nyquist
        double frequency = 0;  // Hz, interpolated
        double level_db = 0;   // relative to the fundamental
        double error_hz = 0;   // frequency - n * f1; NaN without a peak
        // A peak of its own near n * f1: without one, the level is the
        // lobe at n * f1 (noise, leakage) and the frequency n * f1.
        bool peaked = false;
    };
    struct Result {
        bool valid = false;  // a fundamental was found
        double fundamental = 0;
        double fundamental_power = 0;  // the sum over its lobe
        // Index n - 1 for harmonic n; [0] is the fundamental itself.
        std::array<Harmonic, kHarmonics> harmonics{};
        double thd_percent = 0;
        double thd_n_percent = 0;
    };

    // The band THD and THD+N are taken over, in Hz (either order).
    void set_band(double low_hz, double high_hz);
    double low_hz() const { return m_low; }
    double high_hz() const { return m_high; }

    // `power` one value per bin `bin_hz` apart; `near_hz` where to look for
    // the fundamental (its lobe's highest bin within a quarter of the
    // frequency, at least kLobeBins). Invalid without a fundamental of
    // power there, or one too low for its harmonics to stand apart
    // (below 2 kLobeBins + 1 bins).
    Result analyse(std::span<const double> power, double bin_hz, double near_hz) const;

private:
    double m_low = kDefaultLowHz;
    double m_high = kDefaultHighHz;
};

}  // namespace veltrane::signal
