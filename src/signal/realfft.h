#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

#include "signal/fftplan.h"
#include "signal/fftwbuffer.h"

namespace veltrane::signal {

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

}  // namespace veltrane::signal
