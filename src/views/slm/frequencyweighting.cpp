#include "views/slm/frequencyweighting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "signal/filter.h"

namespace veltrane::views {

namespace {

using signal::Section;
using cd = std::complex<double>;

// The analogue poles of the weightings, Hz.
constexpr double kF1 = 20.598997;
constexpr double kF2 = 107.65265;
constexpr double kF3 = 737.86223;
constexpr double kF4 = 12194.217;

// Magnitude of the analogue weighting (not normalised).
double analogue(FrequencyWeighting::Type type, double f) {
    const double f2 = f * f;
    const double c = kF4 * kF4 * f2 / ((f2 + kF1 * kF1) * (f2 + kF4 * kF4));
    if (type == FrequencyWeighting::Type::C)
        return c;
    return c * f2 / std::sqrt((f2 + kF2 * kF2) * (f2 + kF3 * kF3));
}

cd section_response(const Section& s, double w) {
    const cd z1 = std::polar(1.0, -w);
    return (s[0] + z1 * (s[1] + z1 * s[2])) / (s[3] + z1 * (s[4] + z1 * s[5]));
}

// s / (s + w) with the pole mapped exactly, the zero at z = 1, and the gain
// that matches the analogue magnitude at the Nyquist frequency (at low
// frequencies the match is then automatic).
double high_pass_gain(double fp, double fs, double& pole) {
    pole = std::exp(-2.0 * std::numbers::pi * fp / fs);
    const double nyquist = fs / 2.0;
    return nyquist / std::hypot(nyquist, fp) * (1.0 + pole) / 2.0;
}

Section high_pass_pair(double fa, double fb, double fs) {
    double pa = 0.0;
    double pb = 0.0;
    const double g = high_pass_gain(fa, fs, pa) * high_pass_gain(fb, fs, pb);
    return {g, -2.0 * g, g, 1.0, -(pa + pb), pa * pb};
}

// The section with the double pole at kF4 whose numerator makes the whole
// cascade's magnitude match the analogue weighting: |B|^2 is linear in the
// autocorrelation (r0, r1, r2) of the numerator, so a least-squares fit of
// the relative error over a log grid is a 3 x 3 system; B is then its
// minimum-phase factor.
Section fitted_low_pass(FrequencyWeighting::Type type, std::span<const Section> rest, double fs) {
    const double p = std::exp(-2.0 * std::numbers::pi * kF4 / fs);
    const double a1 = -2.0 * p;
    const double a2 = p * p;
    constexpr int kPoints = 400;
    constexpr double kLow = 10.0;
    const double high = std::min(20000.0, 0.45 * fs);
    std::array<std::array<double, 4>, 3> m{};
    for (int i = 0; i < kPoints; ++i) {
        const double f = kLow * std::pow(high / kLow, double(i) / (kPoints - 1));
        const double w = 2.0 * std::numbers::pi * f / fs;
        double rest_mag = 1.0;
        for (const Section& s : rest)
            rest_mag *= std::abs(section_response(s, w));
        const double den = std::norm(1.0 + std::polar(1.0, -w) * (a1 + std::polar(1.0, -w) * a2));
        const double want = analogue(type, f) / rest_mag;
        const double target = want * want * den;
        const std::array<double, 3> row{1.0 / target, 2.0 * std::cos(w) / target,
                                        2.0 * std::cos(2.0 * w) / target};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += row[r] * row[c];
            m[r][3] += row[r];
        }
    }
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
                pivot = r;
        std::swap(m[c], m[pivot]);
        for (int r = 0; r < 3; ++r) {
            if (r == c)
                continue;
            const double k = m[r][c] / m[c][c];
            for (int j = c; j < 4; ++j)
                m[r][j] -= k * m[c][j];
        }
    }
    const double r0 = m[0][3] / m[0][0];
    const double r1 = m[1][3] / m[1][1];
    const double r2 = m[2][3] / m[2][2];
    // r2 z^4 + r1 z^3 + r0 z^2 + r1 z + r2 = 0 with u = z + 1/z:
    // r2 u^2 + r1 u + r0 - 2 r2 = 0. Each u gives the zero inside the circle.
    const cd disc = std::sqrt(cd(r1 * r1 - 4.0 * r2 * (r0 - 2.0 * r2)));
    std::array<cd, 2> zeros;
    for (int i = 0; i < 2; ++i) {
        const cd u = (-r1 + (i == 0 ? disc : -disc)) / (2.0 * r2);
        const cd d = std::sqrt(u * u - 4.0);
        const cd za = (u + d) / 2.0;
        const cd zb = (u - d) / 2.0;
        zeros[std::size_t(i)] = std::abs(za) <= std::abs(zb) ? za : zb;
    }
    const double b1 = -(zeros[0] + zeros[1]).real();
    const double b2 = (zeros[0] * zeros[1]).real();
    const double b0 = std::sqrt(r0 / (1.0 + b1 * b1 + b2 * b2));
    return {b0, b0 * b1, b0 * b2, 1.0, a1, a2};
}

}  // namespace

FrequencyWeighting::FrequencyWeighting(Type type, double sample_rate)
    : m_type(type), m_sample_rate(sample_rate) {
    if (type == Type::Z)
        return;
    m_sections.push_back(high_pass_pair(kF1, kF1, sample_rate));
    if (type == Type::A)
        m_sections.push_back(high_pass_pair(kF2, kF3, sample_rate));
    m_sections.push_back(fitted_low_pass(type, m_sections, sample_rate));
    const double gain = std::abs(response(1000.0));
    for (int k = 0; k < 3; ++k)
        m_sections.front()[std::size_t(k)] /= gain;
    m_state.assign(2 * m_sections.size(), 0.0);
}

void FrequencyWeighting::process(std::span<double> x) {
    if (!m_sections.empty())
        signal::sosfilt_inplace(m_sections, x, m_state);
}

void FrequencyWeighting::reset() {
    std::fill(m_state.begin(), m_state.end(), 0.0);
}

std::complex<double> FrequencyWeighting::response(double f) const {
    cd h = 1.0;
    for (const Section& s : m_sections)
        h *= section_response(s, 2.0 * std::numbers::pi * f / m_sample_rate);
    return h;
}

}  // namespace veltrane::views
