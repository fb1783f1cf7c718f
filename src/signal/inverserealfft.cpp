/*
 * Copies or accepts Hermitian bins in the owned input buffer, runs the shared plan's
 * complex-to-real transform into the owned output buffer, then divides every sample by n.
 */
#include "signal/inverserealfft.h"

#include <algorithm>

#include "core/error.h"

namespace veltrane::signal {

InverseRealFft::InverseRealFft(std::size_t n)
    : m_plan(fft_plan(FftKind::RealInverse, n)), m_in(n / 2 + 1), m_out(n) {}

std::span<const double> InverseRealFft::execute() {
    m_plan->execute_c2r(m_in.data(), m_out.data());
    const double scale = 1.0 / static_cast<double>(m_out.size());
    for (double& v : m_out.span())
        v *= scale;
    return m_out.span();
}

std::span<const double> InverseRealFft::execute(std::span<const std::complex<double>> bins) {
    // Any other count is rejected before copying, so the plan only ever reads the n/2 + 1 bins it
    // was built for.
    if (bins.size() != m_in.size())
        throw Error("InverseRealFft: expected n/2 + 1 bins");
    std::copy(bins.begin(), bins.end(), m_in.data());
    return execute();
}

}  // namespace veltrane::signal
