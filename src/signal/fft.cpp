#include "signal/fft.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <mutex>
#include <utility>

#include "core/error.h"

namespace veltrane::signal {

namespace {

fftw_complex* as_fftw(std::complex<double>* p) { return reinterpret_cast<fftw_complex*>(p); }

}  // namespace

FftPlan::FftPlan(FftKind kind, std::size_t n) : m_kind(kind), m_n(n) {
    if (n == 0 || n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Error("FFT size out of range: " + std::to_string(n));
    const int len = static_cast<int>(n);
    const unsigned flags = kFftPlannerFlags;
    // Plan on scratch arrays (a measuring planner would overwrite them). Every
    // later execution uses other fftw_malloc'ed arrays of equal alignment.
    switch (kind) {
    case FftKind::RealForward: {
        FftwBuffer<double> in(n);
        FftwBuffer<std::complex<double>> out(n / 2 + 1);
        m_plan = fftw_plan_dft_r2c_1d(len, in.data(), as_fftw(out.data()), flags);
        break;
    }
    case FftKind::RealInverse: {
        FftwBuffer<std::complex<double>> in(n / 2 + 1);
        FftwBuffer<double> out(n);
        m_plan = fftw_plan_dft_c2r_1d(len, as_fftw(in.data()), out.data(), flags);
        break;
    }
    case FftKind::ComplexForward:
    case FftKind::ComplexInverse: {
        FftwBuffer<std::complex<double>> in(n);
        FftwBuffer<std::complex<double>> out(n);
        const int sign = kind == FftKind::ComplexForward ? FFTW_FORWARD : FFTW_BACKWARD;
        m_plan = fftw_plan_dft_1d(len, as_fftw(in.data()), as_fftw(out.data()), sign, flags);
        break;
    }
    }
    if (!m_plan) throw Error("FFTW could not plan a transform of size " + std::to_string(n));
}

FftPlan::~FftPlan() {
    if (m_plan) fftw_destroy_plan(m_plan);
}

void FftPlan::execute_r2c(double* in, std::complex<double>* out) const {
    fftw_execute_dft_r2c(m_plan, in, as_fftw(out));
}

void FftPlan::execute_c2r(std::complex<double>* in, double* out) const {
    fftw_execute_dft_c2r(m_plan, as_fftw(in), out);
}

void FftPlan::execute_c2c(std::complex<double>* in, std::complex<double>* out) const {
    fftw_execute_dft(m_plan, as_fftw(in), as_fftw(out));
}

std::shared_ptr<const FftPlan> fft_plan(FftKind kind, std::size_t n) {
    static std::mutex mutex;
    static std::map<std::pair<FftKind, std::size_t>, std::shared_ptr<const FftPlan>> cache;
    std::lock_guard lock(mutex);
    auto& slot = cache[{kind, n}];
    if (!slot) {
        try {
            slot = std::make_shared<const FftPlan>(kind, n);
        } catch (...) {
            cache.erase({kind, n});
            throw;
        }
    }
    return slot;
}

// --- RealFft

RealFft::RealFft(std::size_t n)
    : m_plan(fft_plan(FftKind::RealForward, n)), m_in(n), m_out(n / 2 + 1) {}

std::span<const std::complex<double>> RealFft::execute() {
    m_plan->execute_r2c(m_in.data(), m_out.data());
    return m_out.span();
}

std::span<const std::complex<double>> RealFft::execute(std::span<const double> x) {
    if (x.size() != m_in.size()) throw Error("RealFft: input length does not match the FFT size");
    std::copy(x.begin(), x.end(), m_in.data());
    return execute();
}

// --- InverseRealFft

InverseRealFft::InverseRealFft(std::size_t n)
    : m_plan(fft_plan(FftKind::RealInverse, n)), m_in(n / 2 + 1), m_out(n) {}

std::span<const double> InverseRealFft::execute() {
    m_plan->execute_c2r(m_in.data(), m_out.data());
    const double scale = 1.0 / static_cast<double>(m_out.size());
    for (double& v : m_out.span()) v *= scale;
    return m_out.span();
}

std::span<const double> InverseRealFft::execute(std::span<const std::complex<double>> bins) {
    if (bins.size() != m_in.size()) throw Error("InverseRealFft: expected n/2 + 1 bins");
    std::copy(bins.begin(), bins.end(), m_in.data());
    return execute();
}

// --- ComplexFft

ComplexFft::ComplexFft(std::size_t n, bool inverse)
    : m_plan(fft_plan(inverse ? FftKind::ComplexInverse : FftKind::ComplexForward, n)),
      m_inverse(inverse),
      m_in(n),
      m_out(n) {}

std::span<const std::complex<double>> ComplexFft::execute() {
    m_plan->execute_c2c(m_in.data(), m_out.data());
    if (m_inverse) {
        const double scale = 1.0 / static_cast<double>(m_out.size());
        for (auto& v : m_out.span()) v *= scale;
    }
    return m_out.span();
}

std::span<const std::complex<double>> ComplexFft::execute(std::span<const std::complex<double>> x) {
    if (x.size() != m_in.size()) throw Error("ComplexFft: input length does not match the FFT size");
    std::copy(x.begin(), x.end(), m_in.data());
    return execute();
}

// --- allocating forms

std::vector<std::complex<double>> rfft(std::span<const double> x) {
    if (x.empty()) return {};
    RealFft f(x.size());
    auto out = f.execute(x);
    return {out.begin(), out.end()};
}

std::vector<double> irfft(std::span<const std::complex<double>> bins, std::size_t n) {
    if (n == 0) return {};
    InverseRealFft f(n);
    auto in = f.input();
    std::fill(in.begin(), in.end(), std::complex<double>{});
    std::copy_n(bins.begin(), std::min(bins.size(), in.size()), in.begin());
    auto out = f.execute();
    return {out.begin(), out.end()};
}

std::vector<std::complex<double>> fft(std::span<const std::complex<double>> x) {
    if (x.empty()) return {};
    ComplexFft f(x.size(), false);
    auto out = f.execute(x);
    return {out.begin(), out.end()};
}

std::vector<std::complex<double>> ifft(std::span<const std::complex<double>> x) {
    if (x.empty()) return {};
    ComplexFft f(x.size(), true);
    auto out = f.execute(x);
    return {out.begin(), out.end()};
}

}  // namespace veltrane::signal
