/*
 * Holds a forward real FFT plan of size n between an input buffer of n doubles and an output
 * buffer of n/2 + 1 complex bins.
 */
#include "signal/realfft.h"

#include <algorithm>

#include "core/error.h"

namespace veltrane::signal {

RealFft::RealFft(std::size_t n) : m_plan(fft_plan(FftKind::RealForward, n)), m_in(n), m_out(n / 2 + 1) {}

std::span<const std::complex<double>> RealFft::execute() {
    m_plan->execute_r2c(m_in.data(), m_out.data());
    // The span views the object's own output buffer, so the next execute() overwrites it.
    return m_out.span();
}

std::span<const std::complex<double>> RealFft::execute(std::span<const double> x) {
    // Any length other than size() throws.
    if (x.size() != m_in.size())
        throw Error("RealFft: input length does not match the FFT size");
    std::copy(x.begin(), x.end(), m_in.data());
    return execute();
}

}  // namespace veltrane::signal
