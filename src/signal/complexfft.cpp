/*
 * Runs a fixed-length complex FFT, forward or inverse, through a plan created once together with
 * its own input and output buffers. Callers either fill input() and call execute(), or pass a span
 * of length n. The returned span views the output buffer, which the next execution overwrites.
 */
#include "signal/complexfft.h"

#include <algorithm>

#include "core/error.h"

namespace veltrane::signal {

ComplexFft::ComplexFft(std::size_t n, bool inverse)
    : m_plan(fft_plan(inverse ? FftKind::ComplexInverse : FftKind::ComplexForward, n)),
      m_inverse(inverse),
      m_in(n),
      m_out(n) {}

std::span<const std::complex<double>> ComplexFft::execute() {
    m_plan->execute_c2c(m_in.data(), m_out.data());
    if (m_inverse) {
        // The inverse result is scaled by 1/n, so with n = 8 each value is multiplied by 0.125.
        const double scale = 1.0 / static_cast<double>(m_out.size());
        for (auto& v : m_out.span())
            v *= scale;
    }
    return m_out.span();
}

std::span<const std::complex<double>> ComplexFft::execute(std::span<const std::complex<double>> x) {
    // The input must have exactly the planned length; a span of any other size throws before the
    // input buffer is touched.
    if (x.size() != m_in.size())
        throw Error("ComplexFft: input length does not match the FFT size");
    std::copy(x.begin(), x.end(), m_in.data());
    return execute();
}

}  // namespace veltrane::signal
