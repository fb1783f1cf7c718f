#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

#include "signal/fftplan.h"
#include "signal/fftwbuffer.h"

namespace veltrane::signal {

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

}  // namespace veltrane::signal
