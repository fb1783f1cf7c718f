#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <span>

#include "signal/fft_plan.h"
#include "signal/fftw_buffer.h"

namespace veltrane::signal {

// Phase-transform weighted cross-correlation of two windows of a fixed length
// n: each window loses its own mean and is weighted by a symmetric Hann
// window; the cross spectrum G = conj(D0) D1 is whitened by
// 1 / (1e-10 max|G| + |G|) and transformed back to 2 floor(n / 2) lags,
// scaled by 1 / that length. A peak at lag k means that d1 lags d0 by k
// samples; lags in the upper half stand for k - output_size().
//
// Memory: about 4 n doubles, all allocated on construction, with plans of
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
        std::span<const double> head;
        std::span<const double> tail = {};
        std::size_t size() const { return head.size() + tail.size(); }
    };

    // n >= 2; throws veltrane::Error otherwise.
    explicit GeneralizedCrossCorrelation(std::size_t n);

    std::size_t size() const { return m_n; }
    std::size_t output_size() const { return m_inverse.size(); }
    std::size_t allocated_bytes() const;

    // The correlation of d1 against d0 (both size() long), valid until the
    // next call. Empty when `cancel` turned true between two stages. A silent
    // or underflowing window may give non-finite values.
    std::span<const double> compute(Window d0, Window d1, const std::atomic<bool>* cancel = nullptr);

private:
    // Mean removed and Hann-weighted into m_real.
    void load(Window d);

    std::size_t m_n;
    FftPlan m_forward;
    FftPlan m_inverse;
    FftwBuffer<double> m_real;
    FftwBuffer<std::complex<double>> m_spectrum0;
    FftwBuffer<std::complex<double>> m_spectrum1;
};

}  // namespace veltrane::signal
