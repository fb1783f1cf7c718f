#pragma once

// Independent references for the filter tests: direct-form filtering and
// frequency responses in long double, built from the coefficients only.

#include <array>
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

using SectionRow = std::array<double, 6>;  // b0 b1 b2 a0 a1 a2

// |H(e^jw)| of cascaded second-order sections at f for sampling rate fs.
inline long double sections_gain(std::span<const SectionRow> sos, long double f, long double fs) {
    const long double w = 2.0L * std::numbers::pi_v<long double> * f / fs;
    const std::complex<long double> z1 = std::polar(1.0L, -w), z2 = z1 * z1;
    std::complex<long double> h = 1.0L;
    for (const SectionRow& s : sos)
        h *= ((long double)s[0] + (long double)s[1] * z1 + (long double)s[2] * z2) /
             ((long double)s[3] + (long double)s[4] * z1 + (long double)s[5] * z2);
    return std::abs(h);
}

// Gain for a steady tone at f (48 kHz input) of a band behind `octave`
// halvings: each halving's low-pass acts at its own rate, then keeping every
// other sample leaves the tone's amplitude and folds its frequency about the
// new Nyquist frequency; the band filter acts at the final rate.
inline long double chain_gain(std::span<const SectionRow> halving, std::span<const SectionRow> band,
                              int octave, long double f) {
    long double gain = 1.0L, rate = 48000.0L;
    for (int j = 0; j < octave; ++j) {
        gain *= sections_gain(halving, f, rate);
        rate /= 2;
        if (f > rate / 2)
            f = rate - f;
    }
    return gain * sections_gain(band, f, rate);
}

// Cascaded sections from rest, each in direct form.
inline LSignal sections_filter(std::span<const SectionRow> sos, LSignal x) {
    for (const SectionRow& s : sos) {
        const std::vector<double> b{s[0], s[1], s[2]}, a{s[3], s[4], s[5]};
        x = direct_filter(b, a, x);
    }
    return x;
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
