#include "views/transfer/delaysearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/constants.h"

namespace veltrane::views {

namespace {

constexpr double kPi = std::numbers::pi;

// Upper edges of the refinement's stages: each starts from the delay the one
// before found, so the residual phase never wraps within its band (the first
// takes a start up to half a millisecond out).
constexpr double kFitStagesHz[] = {1000.0, 4000.0, DelaySearch::kFitHighHz};

// The weight of a bin in the phase-slope fit: the inverse of its phase
// variance, gamma^2 / (1 - gamma^2), held finite for a perfect bin.
double fit_weight(double coherence) {
    const double c = std::clamp(coherence, 0.0, 1.0 - 1e-9);
    return c / (1.0 - c);
}

bool silent(std::span<const float> x) {
    return x.empty() || std::all_of(x.begin(), x.end(), [&](float v) { return v == x.front(); });
}

}  // namespace

DelaySearch::DelaySearch() = default;
DelaySearch::~DelaySearch() = default;

double DelaySearch::correlate(std::span<const double> reference, std::span<const double> measurement) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const std::size_t length = std::min({reference.size(), measurement.size(), kSearchLength});
    if (length < 2)
        return kNaN;
    reference = reference.last(length);
    measurement = measurement.last(length);
    m_x.assign(reference.begin(), reference.end());
    m_y.assign(measurement.begin(), measurement.end());
    if (silent(m_x) || silent(m_y))
        return kNaN;
    if (!m_gcc || m_gcc->size() != length)
        m_gcc = std::make_unique<signal::GeneralizedCrossCorrelation>(length);
    const std::span<const double> r = m_gcc->compute({m_x}, {m_y});
    if (r.empty() || !std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); }))
        return kNaN;
    m_correlation.assign(r.begin(), r.end());
    std::size_t peak = 0;
    for (std::size_t k = 1; k < m_correlation.size(); ++k)
        if (std::abs(m_correlation[k]) > std::abs(m_correlation[peak]))
            peak = k;
    double lag = signal::interpolated_peak(m_correlation, peak);
    // Lags in the upper half are negative.
    if (2 * peak > m_correlation.size())
        lag -= static_cast<double>(m_correlation.size());
    return lag / SAMPLING_RATE;
}

double DelaySearch::refine(const CrossSpectra& s, double estimate) {
    const std::size_t bins = s.gxy.size();
    if (s.frames == 0 || s.fft_size <= 0 || !std::isfinite(estimate) || bins < 2 || s.gxx.size() != bins ||
        s.gyy.size() != bins)
        return estimate;
    const double bin_hz = static_cast<double>(SAMPLING_RATE) / s.fft_size;
    const double bin_w = 2.0 * kPi * bin_hz;
    const auto first = static_cast<std::size_t>(std::ceil(kFitLowHz / bin_hz));
    double tau = estimate;
    for (const double high_hz : kFitStagesHz) {
        const std::size_t last = std::min(bins - 1, static_cast<std::size_t>(high_hz / bin_hz));
        // The residual phase phi_k = -w_k d of a remaining delay d, fitted
        // by weighted least squares through the origin. The rotation
        // e^(j w_k tau) steps from bin to bin, set afresh now and then to
        // keep it exact.
        const std::complex<double> step = std::polar(1.0, bin_w * tau);
        std::complex<double> turn;
        double num = 0.0;
        double den = 0.0;
        for (std::size_t k = first; k <= last; ++k) {
            if ((k - first) % 1024 == 0)
                turn = std::polar(1.0, bin_w * static_cast<double>(k) * tau);
            const std::complex<double> g = s.gxy[k] * turn;
            turn *= step;
            const double power = s.gxx[k] * s.gyy[k];
            const double coherence = power > 0.0 ? std::norm(g) / power : 0.0;
            // Bins of next to no coherence add nothing but their cost.
            if (coherence < 0.01)
                continue;
            const double weight = fit_weight(coherence);
            const double w = bin_w * static_cast<double>(k);
            num += weight * w * std::atan2(g.imag(), g.real());
            den += weight * w * w;
        }
        if (!(den > 0.0))
            return estimate;
        tau -= num / den;
    }
    return tau;
}

}  // namespace veltrane::views
