#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <span>

#include "signal/fftplan.h"
#include "signal/fftwbuffer.h"

namespace veltrane::signal {

// Phase-transform weighted cross-correlation of two windows of a fixed length
// n: each window loses its own mean and is weighted by a symmetric Hann
// window; the cross spectrum G = conj(D0) D1 is whitened by
// 1 / (1e-10 max|G| + |G|) and transformed back to 2 floor(n / 2) lags,
// scaled by 1 / that length. A peak at lag k means that d1 lags d0 by k
// samples; lags in the upper half stand for k - output_size().
//
// Memory: about 24 n bytes (n doubles and two half spectra), allocated on
// construction but left untouched until the first compute, with plans of
// their own (not the shared cache: a window of millions of samples must not
// stay planned once its user is gone).
//
// Thread contract: one thread at a time per object. Objects may be made, used
// and dropped on any thread: FftPlan plans under FFTW's planner lock.
class GeneralizedCrossCorrelation {
public:
    // A window, given as one run or as two consecutive runs (the wrap of a
    // ring buffer).
    struct Window {
        std::span<const float> head;
        std::span<const float> tail = {};
        std::size_t size() const { return head.size() + tail.size(); }
    };

    // n >= 2; throws veltrane::Error otherwise, std::bad_alloc when the
    // buffers do not fit.
    explicit GeneralizedCrossCorrelation(std::size_t n);

    // What an object of window length n allocates.
    static std::size_t bytes_for(std::size_t n);

    std::size_t size() const { return m_n; }
    std::size_t output_size() const { return m_inverse.size(); }
    std::size_t allocated_bytes() const { return bytes_for(m_n); }

    // The correlation of d1 against d0 (both size() long), valid until the
    // next call. Empty when `cancel` turned true between two stages. A silent
    // or underflowing window may give non-finite values.
    std::span<const double> compute(Window d0, Window d1, const std::atomic<bool>* cancel = nullptr);

private:
    // Mean removed and Hann-weighted into m_real.
    void load(Window d);

    std::size_t m_n;
    // The plans first: their planning scratch is gone before the buffers
    // below are allocated, so the two never add up.
    FftPlan m_forward;
    FftPlan m_inverse;
    FftwBuffer<double> m_real;
    FftwBuffer<std::complex<double>> m_spectrum0;
    FftwBuffer<std::complex<double>> m_spectrum1;
};

// Where the band-limited continuation of a correlation peaks: r is one period
// (an even number of lags) of a real periodic correlation such as compute
// gives, `peak` the lag of its largest magnitude. Returns the fractional lag,
// within peak - 1 ... peak + 1 (not wrapped), at which the trigonometric
// interpolant of r reaches its extremum of the sign of r[peak]. Lags further
// than 1024 from the peak are left out of the interpolant, which moves the
// result by well under 0.001 lag on correlation-shaped data.
double interpolated_peak(std::span<const float> r, std::size_t peak);

}  // namespace veltrane::signal
