#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include <fftw3.h>

namespace veltrane::signal {

// FFTW 3 in double precision, behind plans that are made once per size and
// kind and then shared.
//
// Thread contract: FFTW's planner is not thread-safe. Every plan is made on the
// thread that first asks for its size and kind; in this program that is the
// GUI thread, which also runs all analysis. The cache is guarded by a mutex,
// but a plan made on another thread while the GUI thread plans elsewhere
// would still race inside FFTW: create FFT objects on the GUI thread only.
// Executing a cached plan on separate buffers (what the classes below do) is
// safe from any thread.
//
// Conventions: forward transforms are unscaled (bin k = sum x[n] e^(-2 pi i k n / N));
// inverse transforms are scaled by 1/N, so inverse(forward(x)) == x.

enum class FftKind { RealForward, RealInverse, ComplexForward, ComplexInverse };

// Planning rigour: FFTW_ESTIMATE. Measured on the target machine for the
// power-of-two sizes 32...16384, FFTW_MEASURE took 1.7 s of planning in all
// (0.46 s at 16384) and executed no faster than ESTIMATE's plans, which take
// under 2 ms each.
inline constexpr unsigned kFftPlannerFlags = FFTW_ESTIMATE;

// An array allocated with fftw_malloc, so it has the alignment that the
// cached plans were made for. Move-only.
template <class T>
class FftwBuffer {
public:
    FftwBuffer() = default;
    explicit FftwBuffer(std::size_t n) : m_size(n) {
        if (n > 0) {
            m_data = static_cast<T*>(fftw_malloc(n * sizeof(T)));
            if (!m_data) throw std::bad_alloc();
            std::fill(m_data, m_data + n, T{});
        }
    }
    FftwBuffer(FftwBuffer&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
        other.m_data = nullptr;
        other.m_size = 0;
    }
    FftwBuffer& operator=(FftwBuffer&& other) noexcept {
        if (this != &other) {
            fftw_free(m_data);
            m_data = other.m_data;
            m_size = other.m_size;
            other.m_data = nullptr;
            other.m_size = 0;
        }
        return *this;
    }
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;
    ~FftwBuffer() { fftw_free(m_data); }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::span<T> span() { return {m_data, m_size}; }
    std::span<const T> span() const { return {m_data, m_size}; }

private:
    T* m_data = nullptr;
    std::size_t m_size = 0;
};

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

// Forward real FFT of a fixed size with its own aligned buffers: fill input(),
// call execute(), read the n/2 + 1 unscaled bins. No allocation after
// construction.
class RealFft {
public:
    explicit RealFft(std::size_t n);
    std::size_t size() const { return m_plan->size(); }
    std::span<double> input() { return m_in.span(); }
    std::span<const std::complex<double>> execute();
    // Copies x (exactly size() values) in and transforms it.
    std::span<const std::complex<double>> execute(std::span<const double> x);

private:
    std::shared_ptr<const FftPlan> m_plan;
    FftwBuffer<double> m_in;
    FftwBuffer<std::complex<double>> m_out;
};

// Inverse real FFT of a fixed output length n: n/2 + 1 bins in, n real
// samples out, scaled by 1/n. The imaginary parts of bin 0 (and of bin n/2
// for even n) are ignored, as for any Hermitian input.
class InverseRealFft {
public:
    explicit InverseRealFft(std::size_t n);
    std::size_t size() const { return m_plan->size(); }
    std::span<std::complex<double>> input() { return m_in.span(); }
    std::span<const double> execute();
    std::span<const double> execute(std::span<const std::complex<double>> bins);

private:
    std::shared_ptr<const FftPlan> m_plan;
    FftwBuffer<std::complex<double>> m_in;
    FftwBuffer<double> m_out;
};

// Complex FFT of a fixed size, forward (unscaled) or inverse (scaled by 1/n).
class ComplexFft {
public:
    ComplexFft(std::size_t n, bool inverse);
    std::size_t size() const { return m_plan->size(); }
    std::span<std::complex<double>> input() { return m_in.span(); }
    std::span<const std::complex<double>> execute();
    std::span<const std::complex<double>> execute(std::span<const std::complex<double>> x);

private:
    std::shared_ptr<const FftPlan> m_plan;
    bool m_inverse;
    FftwBuffer<std::complex<double>> m_in;
    FftwBuffer<std::complex<double>> m_out;
};

// Allocating conveniences for code off the hot paths. Empty input gives
// empty output.
std::vector<std::complex<double>> rfft(std::span<const double> x);
// n output samples from n/2 + 1 bins (missing bins read as zero).
std::vector<double> irfft(std::span<const std::complex<double>> bins, std::size_t n);
std::vector<std::complex<double>> fft(std::span<const std::complex<double>> x);
std::vector<std::complex<double>> ifft(std::span<const std::complex<double>> x);

}  // namespace veltrane::signal
