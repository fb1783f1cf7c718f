/*
 * Windowed FFTs of each frame's reference and measurement rows are accumulated into averaged auto-
 * and cross-spectra, which compute() turns into per-bin magnitude, phase and coherence on demand.
 * Setters that change buffer sizes or the averaging mode go through allocate(), which rebuilds
 * what depends on them and then resets the averages. Setters that only change presentation just
 * mark the result dirty. process() feeds frames in, and compute() recomputes only when a frame or
 * setting has changed since its last call. find_delay() passes the correlation's coarse estimate
 * to the static refinement over the current spectra.
 */
#include "views/transfer/transferanalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/constants.h"

namespace veltrane::views {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegrees = 180.0 / kPi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TransferAnalysis::TransferAnalysis() {
    allocate();
}

TransferAnalysis::~TransferAnalysis() = default;

void TransferAnalysis::set_fft_size(int fft_size) {
    // Clamping and then rounding down to a power of two means a request of 3000, if within the
    // bounds, becomes 2048.
    fft_size = std::clamp(fft_size, kMinFftSize, kMaxFftSize);
    fft_size = static_cast<int>(std::bit_floor(static_cast<unsigned>(fft_size)));
    // The early return needs the FFTs to exist already, so the first call always allocates.
    if (fft_size == m_fft_size && m_fft_x)
        return;
    m_fft_size = fft_size;
    allocate();
}

void TransferAnalysis::set_overlap(double overlap) {
    // Any value other than exactly 0.5 selects 0.75. With 4096 points that gives a hop of 4096 *
    // 0.25 = 1024 frames.
    m_overlap = overlap == 0.5 ? 0.5 : 0.75;
    m_hop = static_cast<std::int64_t>(std::llround(m_fft_size * (1.0 - m_overlap)));
}

void TransferAnalysis::set_reference_channel(int channel) {
    // Swapping channels swaps x and y, so the accumulated spectra no longer fit and are cleared.
    channel = channel == 1 ? 1 : 0;
    if (channel == m_reference)
        return;
    m_reference = channel;
    reset();
}

void TransferAnalysis::set_averaging(Averaging mode) {
    if (mode == m_averaging)
        return;
    m_averaging = mode;
    // FIFO needs ring memory and the other modes release it; allocate() also resets the averages.
    allocate();
}

void TransferAnalysis::set_time_constant(double seconds) {
    // Non-finite or non-positive times are ignored, so alpha() never divides by zero.
    if (std::isfinite(seconds) && seconds > 0.0)
        m_time_constant = seconds;
}

void TransferAnalysis::set_count(int frames) {
    frames = std::clamp(frames, kMinCount, kMaxCount);
    if (frames == m_count)
        return;
    m_count = frames;
    // The ring size depends on the count only in FIFO mode; otherwise the count is just kept for
    // later.
    if (m_averaging == Averaging::Fifo)
        allocate();
}

void TransferAnalysis::set_compensation(double seconds) {
    // The delay is applied only inside compute(), so the sums stay valid and only the result is
    // redone.
    if (!std::isfinite(seconds) || seconds == m_compensation)
        return;
    m_compensation = seconds;
    m_dirty = true;
}

void TransferAnalysis::set_smoothing(double fraction) {
    m_smoother.configure(bins(), static_cast<double>(SAMPLING_RATE) / m_fft_size, fraction);
    m_dirty = true;
}

void TransferAnalysis::set_unwrapped(bool unwrapped) {
    if (unwrapped == m_unwrapped)
        return;
    m_unwrapped = unwrapped;
    m_dirty = true;
}

double TransferAnalysis::alpha() const {
    // With a hop of 1024, a 1 s time constant and 48000 Hz, this is 1 - exp(-0.0213), which is
    // about 0.0211.
    return 1.0 - std::exp(-static_cast<double>(m_hop) / (m_time_constant * SAMPLING_RATE));
}

void TransferAnalysis::allocate() {
    const std::size_t n = bins();
    // The FFTs, window, frequency axis and result arrays are rebuilt only when the FFT size
    // changes.
    if (!m_fft_x || m_fft_x->size() != static_cast<std::size_t>(m_fft_size)) {
        m_fft_x = std::make_unique<signal::RealFft>(m_fft_size);
        m_fft_y = std::make_unique<signal::RealFft>(m_fft_size);
        // The periodic Hann window: its overlapped copies add up to a
        // constant at both overlaps.
        m_window.resize(static_cast<std::size_t>(m_fft_size));
        for (std::size_t i = 0; i < m_window.size(); ++i)
            m_window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / m_fft_size);
        m_result.frequency_hz.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            m_result.frequency_hz[k] = static_cast<double>(k) * SAMPLING_RATE / m_fft_size;
        for (auto* v : {&m_result.magnitude_db, &m_result.phase_deg, &m_result.coherence, &m_re, &m_im,
                        &m_sxx, &m_syy, &m_sre, &m_sim})
            v->assign(n, 0.0);
        m_gxx.resize(n);
        m_gyy.resize(n);
        m_gxy.resize(n);
        m_smoother.configure(n, static_cast<double>(SAMPLING_RATE) / m_fft_size, m_smoother.fraction());
    }
    // The ring holds m_count frames of n floats. The cross ring interleaves real and imaginary
    // parts, so it is twice as long.
    const std::size_t ring = m_averaging == Averaging::Fifo ? static_cast<std::size_t>(m_count) * n : 0;
    if (ring != m_ring_size) {
        m_ring_xx.reset();
        m_ring_yy.reset();
        m_ring_xy.reset();
        m_ring_size = 0;
        if (ring > 0) {
            // Uninitialised memory is enough: m_frames restarts at 0, and no slot is subtracted
            // before a full round has written it.
            m_ring_xx = std::make_unique_for_overwrite<float[]>(ring);
            m_ring_yy = std::make_unique_for_overwrite<float[]>(ring);
            m_ring_xy = std::make_unique_for_overwrite<float[]>(2 * ring);
            m_ring_size = ring;
        }
    }
    // The hop depends on the FFT size, so it is recomputed here.
    set_overlap(m_overlap);
    // Sums from another size or mode cannot be continued.
    reset();
}

void TransferAnalysis::reset() {
    std::fill(m_gxx.begin(), m_gxx.end(), 0.0);
    std::fill(m_gyy.begin(), m_gyy.end(), 0.0);
    std::fill(m_gxy.begin(), m_gxy.end(), std::complex<double>{});
    m_frames = 0;
    m_ring_next = 0;
    m_dirty = true;
}

void TransferAnalysis::process(std::span<const BlockView> frames) {
    for (const BlockView& frame : frames) {
        // Frames of another width, for example ones cut for a previous FFT size, are skipped
        // rather than misread.
        if (frame.rows() < 2 || frame.cols() != static_cast<std::size_t>(m_fft_size))
            continue;
        add_frame(frame.row(static_cast<std::size_t>(m_reference)),
                  frame.row(static_cast<std::size_t>(1 - m_reference)));
    }
}

void TransferAnalysis::add_frame(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = static_cast<std::size_t>(m_fft_size);
    std::span<double> in_x = m_fft_x->input();
    std::span<double> in_y = m_fft_y->input();
    for (std::size_t i = 0; i < n; ++i) {
        in_x[i] = x[i] * m_window[i];
        in_y[i] = y[i] * m_window[i];
    }
    const std::span<const std::complex<double>> X = m_fft_x->execute();
    const std::span<const std::complex<double>> Y = m_fft_y->execute();
    const std::size_t K = bins();
    m_dirty = true;

    switch (m_averaging) {
        case Averaging::Exponential: {
            ++m_frames;
            // The first frames weigh as in a plain mean, so the average
            // starts from the signal, not from zero.
            const double a = std::max(alpha(), 1.0 / static_cast<double>(m_frames));
            const double b = 1.0 - a;
            for (std::size_t k = 0; k < K; ++k) {
                m_gxx[k] = b * m_gxx[k] + a * std::norm(X[k]);
                m_gyy[k] = b * m_gyy[k] + a * std::norm(Y[k]);
                m_gxy[k] = b * m_gxy[k] + a * (std::conj(X[k]) * Y[k]);
            }
            break;
        }
        // Plain sums are enough because magnitude and coherence are ratios in which the frame
        // count cancels.
        case Averaging::Infinite:
            ++m_frames;
            for (std::size_t k = 0; k < K; ++k) {
                m_gxx[k] += std::norm(X[k]);
                m_gyy[k] += std::norm(Y[k]);
                m_gxy[k] += std::conj(X[k]) * Y[k];
            }
            break;
        case Averaging::Fifo: {
            // Once the ring is full, the slot about to be overwritten holds the oldest frame, and
            // its contribution is taken out first.
            const bool full = m_frames == m_count;
            float* xx = m_ring_xx.get() + m_ring_next * K;
            float* yy = m_ring_yy.get() + m_ring_next * K;
            float* xy = m_ring_xy.get() + 2 * m_ring_next * K;
            for (std::size_t k = 0; k < K; ++k) {
                // The sums add the same float-rounded values that the ring stores, so later
                // subtraction removes exactly what was added.
                const auto gxx = static_cast<float>(std::norm(X[k]));
                const auto gyy = static_cast<float>(std::norm(Y[k]));
                const std::complex<double> g = std::conj(X[k]) * Y[k];
                const auto re = static_cast<float>(g.real());
                const auto im = static_cast<float>(g.imag());
                if (full) {
                    m_gxx[k] -= xx[k];
                    m_gyy[k] -= yy[k];
                    m_gxy[k] -= std::complex<double>(xy[2 * k], xy[2 * k + 1]);
                }
                m_gxx[k] += gxx;
                m_gyy[k] += gyy;
                m_gxy[k] += std::complex<double>(re, im);
                xx[k] = gxx;
                yy[k] = gyy;
                xy[2 * k] = re;
                xy[2 * k + 1] = im;
            }
            if (!full)
                ++m_frames;
            // The slot index wraps at m_count, so the oldest frame is always the next to go.
            m_ring_next = (m_ring_next + 1) % static_cast<std::size_t>(m_count);
            // Sums that only ever add and subtract drift from what they hold
            // (a loud passage leaves its rounding behind): once a round, they
            // are summed afresh.
            if (m_ring_next == 0 && m_frames == m_count) {
                std::fill(m_gxx.begin(), m_gxx.end(), 0.0);
                std::fill(m_gyy.begin(), m_gyy.end(), 0.0);
                std::fill(m_gxy.begin(), m_gxy.end(), std::complex<double>{});
                for (std::size_t f = 0; f < static_cast<std::size_t>(m_count); ++f) {
                    const float* fx = m_ring_xx.get() + f * K;
                    const float* fy = m_ring_yy.get() + f * K;
                    const float* fxy = m_ring_xy.get() + 2 * f * K;
                    for (std::size_t k = 0; k < K; ++k) {
                        m_gxx[k] += fx[k];
                        m_gyy[k] += fy[k];
                        m_gxy[k] += std::complex<double>(fxy[2 * k], fxy[2 * k + 1]);
                    }
                }
            }
            break;
        }
    }
}

bool TransferAnalysis::compute() {
    if (!m_dirty)
        return false;
    m_dirty = false;
    const std::size_t K = bins();
    // e^(j w tau) at bin k, w = 2 pi k fs / N: stepped from bin to bin and
    // set afresh now and then, which keeps it within 1e-12.
    const double angle = 2.0 * kPi * m_compensation * SAMPLING_RATE / m_fft_size;
    const std::complex<double> step = std::polar(1.0, angle);
    std::complex<double> turn;
    for (std::size_t k = 0; k < K; ++k) {
        if (k % 1024 == 0)
            turn = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> g = m_gxy[k] * turn;
        turn *= step;
        m_re[k] = g.real();
        m_im[k] = g.imag();
    }
    const double* gxx = m_gxx.data();
    const double* gyy = m_gyy.data();
    const double* re = m_re.data();
    const double* im = m_im.data();
    // Smoothing the real and imaginary parts separately averages the complex cross spectrum, so
    // the phase survives it.
    if (m_smoother.fraction() > 0.0) {
        m_smoother.apply(m_gxx, m_sxx);
        m_smoother.apply(m_gyy, m_syy);
        m_smoother.apply(m_re, m_sre);
        m_smoother.apply(m_im, m_sim);
        gxx = m_sxx.data();
        gyy = m_syy.data();
        re = m_sre.data();
        im = m_sim.data();
    }
    double offset = 0.0;
    double previous = kNaN;
    for (std::size_t k = 0; k < K; ++k) {
        const double cross = re[k] * re[k] + im[k] * im[k];
        // The negated test also catches NaN. Bins without reference power have no defined transfer
        // function.
        if (!(gxx[k] > 0.0)) {
            m_result.magnitude_db[k] = kNaN;
            m_result.phase_deg[k] = kNaN;
            m_result.coherence[k] = 0.0;
            continue;
        }
        // |Gxy|^2 / Gxx^2 is |H|^2, so 10 log10 gives the magnitude of H in dB.
        m_result.magnitude_db[k] = 10.0 * std::log10(cross / (gxx[k] * gxx[k]));
        // Smoothing and rounding can push the ratio just past 1, so it is capped there.
        m_result.coherence[k] = gyy[k] > 0.0 ? std::min(1.0, cross / (gxx[k] * gyy[k])) : 0.0;
        double phase = std::atan2(im[k], re[k]) * kDegrees;
        if (m_unwrapped && k > 0) {
            // DC is real: its 0 or 180 degrees start nothing.
            if (std::isfinite(previous))
                offset -= 360.0 * std::round((phase + offset - previous) / 360.0);
            phase += offset;
            previous = phase;
        }
        m_result.phase_deg[k] = phase;
    }
    return true;
}

CrossSpectra TransferAnalysis::spectra() const {
    // The spans view the live sums, so they follow later frames, and a change of FFT size
    // invalidates them.
    return {m_gxy, m_gxx, m_gyy, m_fft_size, m_frames};
}

double TransferAnalysis::find_delay(std::span<const double> reference, std::span<const double> measurement) {
    // A NaN from correlate() passes through, because refine() returns a non-finite estimate
    // unchanged.
    return refine_delay(m_search.correlate(reference, measurement));
}

double TransferAnalysis::refine_delay(double estimate) const {
    return DelaySearch::refine(spectra(), estimate);
}

}  // namespace veltrane::views
