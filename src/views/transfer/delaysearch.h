#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "signal/generalizedcrosscorrelation.h"

namespace veltrane::views {

// Averaged spectra of a transfer function measurement, as the refinement
// reads them: bins 0 ... N/2 of an N-point FFT at 48 kHz.
struct CrossSpectra {
    std::span<const std::complex<double>> gxy;
    std::span<const double> gxx;
    std::span<const double> gyy;
    int fft_size = 0;
    std::int64_t frames = 0;
};

// How long the measurement lags the reference: the peak of the
// phase-transform cross-correlation of the two signals (to a fraction of a
// sample through its band-limited interpolant), then a coherence-weighted
// least-squares fit of the averaged cross spectrum's residual phase slope,
// in widening bands so that the residual never wraps, to about a microsecond.
// Thread contract: one thread at a time per object; refine() is pure.
class DelaySearch {
public:
    // The samples correlated: +-0.68 s of delay at 48 kHz.
    static constexpr std::size_t kSearchLength = 65536;
    // The band the refinement fits.
    static constexpr double kFitLowHz = 100.0;
    static constexpr double kFitHighHz = 20000.0;

    DelaySearch();
    ~DelaySearch();

    // Seconds, from the last kSearchLength samples of each (or all, if
    // fewer); NaN when either is silent or shorter than 2 samples.
    double correlate(std::span<const double> reference, std::span<const double> measurement);
    // The delay near `estimate` at which the compensated phase is flattest;
    // `estimate` itself when the spectra hold too little coherent signal.
    static double refine(const CrossSpectra& spectra, double estimate);

private:
    std::unique_ptr<signal::GeneralizedCrossCorrelation> m_gcc;
    std::vector<float> m_x;
    std::vector<float> m_y;
    std::vector<float> m_correlation;
};

}  // namespace veltrane::views
