#include "signal/audioproc.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "core/constants.h"
#include "core/error.h"
#include "core/log.h"
#include "signal/weighting.h"

namespace veltrane::signal {

namespace {

spdlog::logger& logger() {
    static auto log = logging::get("audioproc");
    return *log;
}

// Two-lane vectors (SSE2 on x86-64, NEON on arm64): the compiler's -O2
// vectoriser leaves these loops scalar, which made the window and the
// normalisation cost as much as the FFT itself.
using v2d = double __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, v2d v) {
    std::memcpy(p, &v, sizeof v);
}

void multiply(const double* x, const double* w, double* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        store2(out + i, load2(x + i) * load2(w + i));
        store2(out + i + 2, load2(x + i + 2) * load2(w + i + 2));
    }
    for (; i < n; ++i)
        out[i] = x[i] * w[i];
}

// out[k] = scale(re_k^2 + im_k^2) for n interleaved complex values.
template <class Scale>
void norm_square_kernel(const double* c, double* out, std::size_t n, Scale scale) {
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        v2d a = load2(c + 2 * k);      // re0 im0
        v2d b = load2(c + 2 * k + 2);  // re1 im1
        a *= a;
        b *= b;
        const v2d re2 = __builtin_shufflevector(a, b, 0, 2);
        const v2d im2 = __builtin_shufflevector(a, b, 1, 3);
        store2(out + k, scale(re2 + im2));
    }
    for (; k < n; ++k)
        out[k] = scale(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1]);
}

audioproc::Array make_array(std::vector<double> v) {
    return std::make_shared<const std::vector<double>>(std::move(v));
}

}  // namespace

audioproc::audioproc() {
    // Placeholder state until the owner sets a real size.
    std::vector<double> freq(10);
    for (std::size_t i = 0; i < freq.size(); ++i)
        freq[i] = 0.5 * SAMPLING_RATE * static_cast<double>(i) / static_cast<double>(freq.size() - 1);
    m_freq = make_array(std::move(freq));
    m_A = m_B = m_C = make_array(std::vector<double>(10, 0.0));
    m_window = make_array({0.0});
}

void audioproc::set_fftsize(int fft_size) {
    // The construction placeholder has the size 10 but no plan or window:
    // only a size that was really set counts as equal.
    if (fft_size == m_fft_size && m_fft)
        return;
    if (fft_size < 2)
        throw Error("audioproc: FFT size must be at least 2, got " + std::to_string(fft_size));
    // Plan first: if that fails, the state stays consistent.
    auto fft = std::make_unique<RealFft>(static_cast<std::size_t>(fft_size));
    m_fft_size = fft_size;
    m_fft = std::move(fft);
    m_spectrum.assign(static_cast<std::size_t>(fft_size / 2 + 1), 0.0);
    update_freq_cache();
    update_window();
    update_size();
}

void audioproc::set_maxfreq(double maxfreq) {
    if (maxfreq == m_maxfreq)
        return;
    m_maxfreq = maxfreq;
    update_freq_cache();
    update_window();
    update_size();
}

void audioproc::update_freq_cache() {
    // Keyed on the size, not only the bin count: odd sizes share counts with
    // their even neighbours but not their bin frequencies, and the
    // construction placeholder has no real weightings.
    if (m_cache_size == m_fft_size)
        return;
    const int n = m_fft_size;
    const std::size_t bins = static_cast<std::size_t>(n / 2 + 1);
    logger().info("audioproc: updating frequency cache for FFT size {} ({} bins)", n, bins);
    std::vector<double> freq(bins), A(bins), B(bins), C(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        freq[k] = static_cast<double>(k) * SAMPLING_RATE / n;
        const Weighting w = weighting_db(freq[k]);
        A[k] = w.A;
        B[k] = w.B;
        C[k] = w.C;
    }
    m_freq = make_array(std::move(freq));
    m_A = make_array(std::move(A));
    m_B = make_array(std::move(B));
    m_C = make_array(std::move(C));
    m_cache_size = n;
}

void audioproc::update_window() {
    logger().info("audioproc: updating window");
    const int n = m_fft_size;
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        w[static_cast<std::size_t>(i)] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / (n - 1)));
    m_window = make_array(std::move(w));
}

void audioproc::update_size() {
    m_size_sq = static_cast<double>(m_fft_size) * static_cast<double>(m_fft_size);
    m_size_sq_is_pow2 = std::has_single_bit(static_cast<unsigned>(m_fft_size));
}

void audioproc::analyzelive(std::span<const double> samples, std::span<double> out) {
    if (!m_fft)
        throw Error("audioproc: no FFT size set");
    const std::vector<double>& w = *m_window;
    const std::size_t n = w.size();
    if (samples.size() != n)
        throw Error("audioproc: expected " + std::to_string(n) + " samples, got " +
                    std::to_string(samples.size()));
    if (out.size() != n / 2 + 1)
        throw Error("audioproc: output must hold " + std::to_string(n / 2 + 1) + " values");
    multiply(samples.data(), w.data(), m_fft->input().data(), n);
    norm_square(m_fft->execute(), out);
}

std::span<const double> audioproc::analyzelive(std::span<const double> samples) {
    m_spectrum.resize(static_cast<std::size_t>(m_fft_size / 2 + 1));
    analyzelive(samples, m_spectrum);
    return m_spectrum;
}

void audioproc::norm_square(std::span<const std::complex<double>> fft, std::span<double> out) const {
    if (out.size() != fft.size())
        throw Error("audioproc: norm_square output size mismatch");
    const double* c = reinterpret_cast<const double*>(fft.data());
    double* o = out.data();
    const std::size_t n = fft.size();
    if (m_size_sq_is_pow2) {
        // Multiplying by 1/N^2 is exact here, and much cheaper than dividing.
        const double inv = 1.0 / m_size_sq;
        norm_square_kernel(c, o, n, [inv](auto v) { return v * inv; });
    } else {
        const double s = m_size_sq;
        norm_square_kernel(c, o, n, [s](auto v) { return v / s; });
    }
}

std::vector<double> audioproc::norm_square(std::span<const std::complex<double>> fft) const {
    std::vector<double> out(fft.size());
    norm_square(fft, out);
    return out;
}

}  // namespace veltrane::signal
