#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

#include "signal/fftplan.h"
#include "signal/fftwbuffer.h"

namespace veltrane::signal {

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

}  // namespace veltrane::signal
