/*
 * Implements the whitened cross-correlation and a sub-lag refinement of its peak. The constructor
 * validates n before any plan is made, and the buffers are reused on every compute. load fills
 * m_real with one window, the forward plan turns it into a half spectrum, and after both windows
 * the cross spectrum is whitened in place. It is then inverted back into m_real and scaled, so the
 * returned span aliases m_real. interpolated_peak stands apart and works on any even-length period
 * of correlation values.
 */
#include "signal/generalizedcrosscorrelation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/error.h"

namespace veltrane::signal {

namespace {

// Runs in the initialiser of m_n, which is declared first, so a short window throws before any
// plan or buffer exists.
std::size_t checked(std::size_t n) {
    if (n < 2)
        throw Error("Cross-correlation window too short: " + std::to_string(n));
    return n;
}

// The Hann window's cosine is turned by a rotation from sample to sample and
// set afresh from std::cos this often, which keeps it within 1e-12.
constexpr std::size_t kResync = 4096;

// Lags on each side of the peak that the interpolant sums.
constexpr std::ptrdiff_t kReach = 1024;

}  // namespace

GeneralizedCrossCorrelation::GeneralizedCrossCorrelation(std::size_t n)
    : m_n(checked(n)),
      m_forward(FftKind::RealForward, n),
      m_inverse(FftKind::RealInverse, 2 * (n / 2)),
      m_real(n, uninitialised),
      m_spectrum0(n / 2 + 1, uninitialised),
      m_spectrum1(n / 2 + 1, uninitialised) {}

// Example: n = 8 gives 8 * 8 + 2 * 5 * 16 = 224 bytes, with the plans not counted.
std::size_t GeneralizedCrossCorrelation::bytes_for(std::size_t n) {
    return n * sizeof(double) + 2 * (n / 2 + 1) * sizeof(std::complex<double>);
}

void GeneralizedCrossCorrelation::load(Window d) {
    if (d.size() != m_n)
        throw Error("Cross-correlation window of " + std::to_string(d.size()) + " samples, expected " +
                    std::to_string(m_n));
    double sum = 0.0;
    for (const auto piece : {d.head, d.tail})
        for (const float x : piece)
            sum += x;
    const double mean = sum / static_cast<double>(m_n);

    // The weight 0.5 - 0.5 cos(2 pi k / (n - 1)) is zero at k = 0 and at k = n - 1, so with n = 2
    // every sample weighs zero. Each step rotates (c, s) by the angle step with one complex
    // multiply instead of a cos call.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(m_n - 1);
    const double cos_step = std::cos(step);
    const double sin_step = std::sin(step);
    double c = 1.0;
    double s = 0.0;
    double* out = m_real.data();
    std::size_t k = 0;
    for (const auto piece : {d.head, d.tail}) {
        for (const float x : piece) {
            // Every kResync samples the rotation is reset from std::cos and std::sin, which bounds
            // the drift the repeated multiplies build up.
            if (k % kResync == 0) {
                c = std::cos(step * static_cast<double>(k));
                s = std::sin(step * static_cast<double>(k));
            }
            out[k++] = (x - mean) * (0.5 - 0.5 * c);
            const double next = c * cos_step - s * sin_step;
            s = s * cos_step + c * sin_step;
            c = next;
        }
    }
}

std::span<const double> GeneralizedCrossCorrelation::compute(Window d0, Window d1,
                                                             const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    load(d0);
    m_forward.execute_r2c(m_real.data(), m_spectrum0.data());
    // Cancellation is checked only after each forward transform, and a cancelled call returns an
    // empty span.
    if (cancelled())
        return {};
    load(d1);
    m_forward.execute_r2c(m_real.data(), m_spectrum1.data());
    if (cancelled())
        return {};

    // G into spectrum1; |G| into the real parts of spectrum0, no longer needed.
    std::complex<double>* g = m_spectrum1.data();
    std::complex<double>* d = m_spectrum0.data();
    const std::size_t bins = m_spectrum1.size();
    double largest = 0.0;
    for (std::size_t k = 0; k < bins; ++k) {
        g[k] = std::conj(d[k]) * g[k];
        const double magnitude = std::abs(g[k]);
        d[k] = magnitude;
        largest = std::max(largest, magnitude);
    }
    // The floor is relative to the largest magnitude and keeps bins with |G| near zero from
    // dividing by zero. When every bin is zero the floor is zero too, and the result is not
    // finite.
    const double floor = 1e-10 * largest;
    for (std::size_t k = 0; k < bins; ++k)
        g[k] /= floor + d[k].real();

    // The inverse of length 2 floor(n / 2) needs floor(n / 2) + 1 bins, the count the forward
    // transform gave, so n = 7 gives 4 bins and 6 lags. The result overwrites the second window in
    // m_real.
    m_inverse.execute_c2r(g, m_real.data());
    const std::size_t n = output_size();
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k)
        m_real.data()[k] *= scale;
    return {m_real.data(), n};
}

double interpolated_peak(std::span<const float> r, std::size_t peak) {
    const auto n = static_cast<std::ptrdiff_t>(r.size());
    // Input that is too short, odd in length or has an out-of-range peak comes back as the integer
    // lag, unrefined.
    if (n < 4 || n % 2 != 0 || peak >= r.size())
        return static_cast<double>(peak);
    const auto p = static_cast<std::ptrdiff_t>(peak);
    // Multiplying by the sign turns a negative peak into a maximum, so the search below only has
    // to look upward.
    const double sign = r[peak] < 0.0f ? -1.0 : 1.0;
    // Every lag once when the period is short enough.
    const std::ptrdiff_t first = -std::min(kReach, n / 2 - 1);
    // With n = 8, j runs from -3 to 4, eight lags; from n = 2050 on the range stops at -1024 ...
    // 1024.
    const std::ptrdiff_t last = std::min(kReach, n / 2);
    const double pi = std::numbers::pi;
    const double pi_over_n = pi / static_cast<double>(n);
    auto at = [&](std::ptrdiff_t j) {
        // The double modulo maps any p + j, whether negative or past the end, into 0 ... n - 1.
        return static_cast<double>(r[static_cast<std::size_t>(((p + j) % n + n) % n)]);
    };

    // The interpolant of an even-length period, its Nyquist term a cosine:
    // r(p + t) = sin(pi t) / n * sum_j (-1)^j r[p + j] cot(pi (t - j) / n).
    auto value = [&](double t) {
        const double whole = std::round(t);
        // At whole lags the formula is 0 / 0, since the sine and the tangent both vanish, so the
        // sample itself is returned.
        if (std::abs(t - whole) < 1e-9)
            return sign * at(static_cast<std::ptrdiff_t>(whole));
        double sum = 0.0;
        for (std::ptrdiff_t j = first; j <= last; ++j) {
            const double term = at(j) / std::tan(pi_over_n * (t - static_cast<double>(j)));
            // j % 2 is -1 for odd negative j, which is still nonzero, so the alternating sign
            // holds on both sides of the peak.
            sum += (j % 2 == 0) ? term : -term;
        }
        return sign * std::sin(pi * t) * sum / static_cast<double>(n);
    };

    // Golden-section search: the peak is the one maximum within a lag of
    // the largest sample.
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    // Each pass narrows [lo, hi] by the ratio, about 0.618, with one new evaluation. Going from
    // width 2 to 1e-6 takes about 30 passes, each summing up to 2049 lags.
    double lo = -1.0;
    double hi = 1.0;
    double a = hi - ratio * (hi - lo);
    double b = lo + ratio * (hi - lo);
    double fa = value(a);
    double fb = value(b);
    while (hi - lo > 1e-6) {
        if (fa < fb) {
            lo = a;
            a = b;
            fa = fb;
            b = lo + ratio * (hi - lo);
            fb = value(b);
        } else {
            hi = b;
            b = a;
            fb = fa;
            a = hi - ratio * (hi - lo);
            fa = value(a);
        }
    }
    return static_cast<double>(peak) + (lo + hi) / 2.0;
}

}  // namespace veltrane::signal
