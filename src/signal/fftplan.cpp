#include "signal/fftplan.h"

#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/error.h"
#include "signal/fftwbuffer.h"

namespace veltrane::signal {

namespace {

fftw_complex* as_fftw(std::complex<double>* p) {
    return reinterpret_cast<fftw_complex*>(p);
}

// Never destroyed: plans of the static cache are dropped after function
// statics made later than it.
std::mutex& planner_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

}  // namespace

FftPlan::FftPlan(FftKind kind, std::size_t n) : m_kind(kind), m_n(n) {
    if (n == 0 || n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Error("FFT size out of range: " + std::to_string(n));
    const int len = static_cast<int>(n);
    const unsigned flags = kFftPlannerFlags;
    // Plan on scratch arrays (a measuring planner would overwrite them). Every
    // later execution uses other fftw_malloc'ed arrays of equal alignment.
    // Only FFTW's planner call holds the lock, not the scratch allocation.
    // Left unwritten: the planner never reads them, and filling a scratch
    // of millions of points would cost a transient copy of the data.
    const auto planned = [](auto make) {
        std::lock_guard lock(planner_mutex());
        return make();
    };
    switch (kind) {
        case FftKind::RealForward: {
            FftwBuffer<double> in(n, uninitialised);
            FftwBuffer<std::complex<double>> out(n / 2 + 1, uninitialised);
            m_plan =
                planned([&] { return fftw_plan_dft_r2c_1d(len, in.data(), as_fftw(out.data()), flags); });
            break;
        }
        case FftKind::RealInverse: {
            FftwBuffer<std::complex<double>> in(n / 2 + 1, uninitialised);
            FftwBuffer<double> out(n, uninitialised);
            m_plan =
                planned([&] { return fftw_plan_dft_c2r_1d(len, as_fftw(in.data()), out.data(), flags); });
            break;
        }
        case FftKind::ComplexForward:
        case FftKind::ComplexInverse: {
            FftwBuffer<std::complex<double>> in(n, uninitialised);
            FftwBuffer<std::complex<double>> out(n, uninitialised);
            const int sign = kind == FftKind::ComplexForward ? FFTW_FORWARD : FFTW_BACKWARD;
            m_plan = planned(
                [&] { return fftw_plan_dft_1d(len, as_fftw(in.data()), as_fftw(out.data()), sign, flags); });
            break;
        }
    }
    if (!m_plan)
        throw Error("FFTW could not plan a transform of size " + std::to_string(n));
}

FftPlan::~FftPlan() {
    if (m_plan) {
        std::lock_guard lock(planner_mutex());
        fftw_destroy_plan(m_plan);
    }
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
    // The cache's own lock; planning inside it takes the planner lock after.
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

}  // namespace veltrane::signal
