#pragma once

#include <fftw3.h>

#include <complex>
#include <cstddef>
#include <memory>

namespace veltrane::signal {

// FFTW 3 in double precision, behind plans that are made once per size and
// kind and then shared.
//
// Thread contract: FFTW's planner is not thread-safe, so every FftPlan makes
// and destroys its FFTW plan under one process-wide lock: plans may be made
// and dropped on any thread. The lock is held only for FFTW's own planning
// (milliseconds with FFTW_ESTIMATE, more for transforms of millions of
// points); a worker that plans such sizes may briefly hold up a GUI thread
// that plans at the same time. Executing a plan on separate buffers (what
// RealFft, InverseRealFft and ComplexFft do) is safe from any thread.
//
// Conventions: forward transforms are unscaled (bin k = sum x[n] e^(-2 pi i k n / N));
// inverse transforms are scaled by 1/N, so inverse(forward(x)) == x.

enum class FftKind { RealForward, RealInverse, ComplexForward, ComplexInverse };

// Planning rigour: FFTW_ESTIMATE. Measured on the target machine for the
// power-of-two sizes 32...16384, FFTW_MEASURE took 1.7 s of planning in all
// (0.46 s at 16384) and executed no faster than ESTIMATE's plans, which take
// under 2 ms each.
inline constexpr unsigned kFftPlannerFlags = FFTW_ESTIMATE;

// One immutable FFTW plan (out of place). Shared through the cache.
class FftPlan {
public:
    FftPlan(FftKind kind, std::size_t n);
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    FftKind kind() const { return m_kind; }
    std::size_t size() const { return m_n; }

    // New-array execution on fftw_malloc'ed buffers of the planned sizes.
    // The complex-to-real transform overwrites its input.
    void execute_r2c(double* in, std::complex<double>* out) const;
    void execute_c2r(std::complex<double>* in, double* out) const;
    void execute_c2c(std::complex<double>* in, std::complex<double>* out) const;

private:
    FftKind m_kind;
    std::size_t m_n;
    fftw_plan m_plan = nullptr;
};

// The plan for this kind and size, made on first request and kept for the
// life of the process. n must be at least 1.
std::shared_ptr<const FftPlan> fft_plan(FftKind kind, std::size_t n);

}  // namespace veltrane::signal
