#pragma once

// Independent references for the filter tests: direct-form filtering and
// frequency responses in long double, built from the coefficients only.

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace veltrane::reference {

using LSignal = std::vector<long double>;

// Direct form from rest: y[n] = (sum b[k] x[n-k] - sum a[k] y[n-k]) / a[0].
inline LSignal direct_filter(std::span<const double> b, std::span<const double> a, const LSignal& x) {
    LSignal y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        long double acc = 0;
        for (std::size_t k = 0; k < b.size() && k <= n; ++k)
            acc += (long double)b[k] * x[n - k];
        for (std::size_t k = 1; k < a.size() && k <= n; ++k)
            acc -= (long double)a[k] * y[n - k];
        y[n] = acc / a[0];
    }
    return y;
}

inline LSignal even_positions(const LSignal& x) {
    LSignal out;
    for (std::size_t i = 0; i < x.size(); i += 2)
        out.push_back(x[i]);
    return out;
}

// |H(e^jw)| in dB at frequency f for sampling rate fs.
inline long double response_db(std::span<const double> b, std::span<const double> a, long double f,
                               long double fs = 48000.0L) {
    const long double w = 2.0L * std::numbers::pi_v<long double> * f / fs;
    std::complex<long double> num = 0, den = 0;
    for (std::size_t k = 0; k < b.size(); ++k)
        num += (long double)b[k] * std::polar(1.0L, -w * (long double)k);
    for (std::size_t k = 0; k < a.size(); ++k)
        den += (long double)a[k] * std::polar(1.0L, -w * (long double)k);
    return 20.0L * std::log10(std::abs(num / den));
}

inline std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = u(rng);
    return x;
}

inline LSignal widen(std::span<const double> x) {
    return LSignal(x.begin(), x.end());
}

}  // namespace veltrane::reference
