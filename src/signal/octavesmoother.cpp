#include "signal/octavesmoother.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"

namespace veltrane::signal {

namespace {

// Bin centres this close to an edge (in bins) count as inside: k 2^(+-f/2)
// lands on a whole bin only through rounding.
constexpr double kEdgeTolerance = 1e-9;

}  // namespace

void OctaveSmoother::configure(std::size_t bins, double bin_hz, double fraction) {
    if (bins > UINT32_MAX)
        throw Error("Spectrum too long to smooth: " + std::to_string(bins) + " bins");
    m_bins = bins;
    m_fraction =
        (std::isfinite(fraction) && fraction > 0.0 && std::isfinite(bin_hz) && bin_hz > 0.0) ? fraction : 0.0;
    if (m_fraction == 0.0) {
        m_first.clear();
        m_last.clear();
        m_high.clear();
        m_low.clear();
        return;
    }
    m_first.resize(bins);
    m_last.resize(bins);
    m_high.resize(bins + 1);
    m_low.resize(bins + 1);
    // The window's edges in bins: the bin width cancels out of k 2^(+-f/2).
    const double down = std::exp2(-m_fraction / 2.0);
    const double up = std::exp2(m_fraction / 2.0);
    const double top = static_cast<double>(bins) - 1.0;
    for (std::size_t k = 0; k < bins; ++k) {
        if (k == 0) {
            m_first[0] = m_last[0] = 0;
            continue;
        }
        const auto kd = static_cast<double>(k);
        const double lo = std::clamp(std::ceil(kd * down - kEdgeTolerance), 1.0, kd);
        const double hi = std::clamp(std::floor(kd * up + kEdgeTolerance), kd, top);
        m_first[k] = static_cast<std::uint32_t>(lo);
        m_last[k] = static_cast<std::uint32_t>(hi);
    }
}

void OctaveSmoother::apply(std::span<const double> in, std::span<double> out) {
    const std::size_t n = std::min({m_bins, in.size(), out.size()});
    if (m_fraction == 0.0 || n < m_bins) {
        std::copy_n(in.begin(), n, out.begin());
        return;
    }
    // Knuth's two-sum keeps the rounding error of every addition.
    double high = 0.0;
    double low = 0.0;
    m_high[0] = m_low[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double s = high + x;
        const double v = s - high;
        low += (high - (s - v)) + (x - v);
        high = s;
        m_high[i + 1] = high;
        m_low[i + 1] = low;
    }
    out[0] = in[0];
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t a = m_first[k];
        const std::size_t b = m_last[k] + 1;
        const double sum = (m_high[b] - m_high[a]) + (m_low[b] - m_low[a]);
        out[k] = sum / static_cast<double>(b - a);
    }
}

}  // namespace veltrane::signal
