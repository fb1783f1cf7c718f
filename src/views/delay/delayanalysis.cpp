#include "views/delay/delayanalysis.h"

#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "signal/filtertable.h"

namespace veltrane::views {

namespace {

// FFTW's own tables for the plans of a window, measured at up to 16 bytes
// per point (a few MB more for short windows).
constexpr std::size_t kPlanBytesPerSample = 16;

// The correlation's buffers, the smoothed correlation and FFTW's tables.
std::size_t correlation_bytes(std::size_t window) {
    return signal::GeneralizedCrossCorrelation::bytes_for(window) + 2 * (window / 2) * sizeof(float) +
           kPlanBytesPerSample * window;
}

double standard_deviation(signal::GeneralizedCrossCorrelation::Window d) {
    double sum = 0.0;
    for (const auto piece : {d.head, d.tail})
        for (const float x : piece)
            sum += x;
    const double mean = sum / static_cast<double>(d.size());
    double squares = 0.0;
    for (const auto piece : {d.head, d.tail})
        for (const float x : piece)
            squares += (x - mean) * (x - mean);
    return std::sqrt(squares / static_cast<double>(d.size()));
}

}  // namespace

int confidence_percent(double peak_ratio) {
    if (!(peak_ratio > 1.0))
        return 0;
    const double x = std::pow(0.12 * (peak_ratio - 1.0), 3);
    // x / (1 + x) rounds to 1 for huge x (or is NaN for an infinite one).
    if (!(x < 1e12))
        return 99;
    return std::min(99, static_cast<int>(100.0 * x / (1.0 + x)));
}

double speed_of_sound(double celsius) {
    return 331.3 * std::sqrt(1.0 + celsius / 273.15);
}

Delay_Analysis::Delay_Analysis()
    : m_bdec(signal::PARAMS.dec.b),
      m_adec(signal::PARAMS.dec.a),
      m_zfs0(signal::decimate_multiple_filtic(Ndec, m_bdec, m_adec)),
      m_zfs1(m_zfs0) {
    set_delayrange(DEFAULT_DELAYRANGE);
}

Delay_Analysis::~Delay_Analysis() = default;

std::size_t Delay_Analysis::default_memory_limit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
}

std::size_t Delay_Analysis::bytes_for_window(std::int64_t window) {
    const auto n = static_cast<std::size_t>(window);
    return 2 * n * sizeof(float) + correlation_bytes(n);
}

void Delay_Analysis::set_delayrange(double delayrange_s) {
    if (std::isnan(delayrange_s))
        return;
    const double range = std::clamp(delayrange_s, kMinDelayrange, kMaxDelayrange);
    // Rounded: 2 x 2.3 x 12000 is 55199.99... in doubles, and a window one
    // short would make its positive and negative lags differ.
    const auto window = static_cast<std::int64_t>(std::llround(2.0 * range * subsampled_sampling_rate));
    if (window == m_window) {
        m_delayrange_s = range;
        return;
    }
    if (bytes_for_window(window) > m_memory_limit)
        throw std::bad_alloc();

    // The smoothing restarts with any new window: the old correlation goes
    // first, so that it and the new one are never held together. Should the
    // new range fail, the old correlation is made again at its next window.
    m_gcc.reset();
    m_smoothed.reset();
    m_smoothing = false;

    // Fresh histories of the new length with the newest samples of the old.
    const std::int64_t kept = std::min({m_window, window, m_written});
    auto regrown = [&](const std::vector<float>& history) {
        std::vector<float> grown(static_cast<std::size_t>(window), 0.0f);
        for (std::int64_t i = m_written - kept; i < m_written; ++i)
            grown[static_cast<std::size_t>(i % window)] = history[static_cast<std::size_t>(i % m_window)];
        return grown;
    };
    std::vector<float> history0 = regrown(m_ringbuffer0);
    std::vector<float> history1 = regrown(m_ringbuffer1);
    const std::int64_t old_window = m_window;
    m_window = window;
    try {
        make_correlation();
    } catch (...) {
        m_window = old_window;
        throw;
    }
    m_ringbuffer0 = std::move(history0);
    m_ringbuffer1 = std::move(history1);
    m_delayrange_s = range;
    old_index = m_written;
}

void Delay_Analysis::make_correlation() {
    m_gcc.reset();
    m_smoothed.reset();
    m_smoothing = false;
    const auto n = static_cast<std::size_t>(m_window);
    // FFTW ends the whole program when one of its own allocations fails
    // while it plans: the memory of everything below is tried first, in one
    // piece (through FFTW's allocator, which the compiler cannot leave out).
    void* probe = fftw_malloc(correlation_bytes(n));
    if (!probe)
        throw std::bad_alloc();
    fftw_free(probe);
    auto gcc = std::make_unique<signal::GeneralizedCrossCorrelation>(n);
    m_smoothed_length = gcc->output_size();
    // Written by the first estimate, not before.
    m_smoothed = std::make_unique_for_overwrite<float[]>(m_smoothed_length);
    m_gcc = std::move(gcc);
}

std::size_t Delay_Analysis::allocated_bytes() const {
    std::size_t bytes = (m_ringbuffer0.capacity() + m_ringbuffer1.capacity()) * sizeof(float);
    if (m_gcc)
        bytes += m_gcc->allocated_bytes();
    if (m_smoothed)
        bytes += m_smoothed_length * sizeof(float);
    return bytes;
}

void Delay_Analysis::push(std::span<const double> ch0, std::span<const double> ch1,
                          const std::atomic<bool>* cancel) {
    if (ch0.empty() || ch1.size() != ch0.size())
        return;
    auto decimated = [&](std::span<const double> x, std::vector<double>& buffer, signal::FilterStates& zfs) {
        buffer.assign(x.begin(), x.end());
        std::size_t n = buffer.size();
        for (auto& z : zfs)
            n = signal::decimate_inplace(m_bdec, m_adec, std::span<double>(buffer.data(), n), z);
        return std::span<const double>(buffer.data(), n);
    };
    const std::span<const double> d0 = decimated(ch0, m_scratch0, m_zfs0);
    const std::span<const double> d1 = decimated(ch1, m_scratch1, m_zfs1);

    // Each window is analysed as soon as its last sample is in, before the
    // next sample takes the place of its oldest.
    std::size_t i = 0;
    while (i < d0.size()) {
        const std::int64_t end = old_index + hop();
        const std::size_t take = std::min(d0.size() - i, static_cast<std::size_t>(end - m_written));
        for (std::size_t k = i; k < i + take; ++k) {
            const auto at = static_cast<std::size_t>(m_written++ % m_window);
            m_ringbuffer0[at] = static_cast<float>(d0[k]);
            m_ringbuffer1[at] = static_cast<float>(d1[k]);
        }
        i += take;
        if (m_written == end) {
            old_index = end;
            analyse(cancel);
        }
    }
}

signal::GeneralizedCrossCorrelation::Window Delay_Analysis::window(const std::vector<float>& history) const {
    // The ring holds exactly the window: oldest sample at the write position.
    const auto oldest = static_cast<std::size_t>(m_written % m_window);
    const std::span<const float> all(history);
    return {all.subspan(oldest), all.first(oldest)};
}

void Delay_Analysis::analyse(const std::atomic<bool>* cancel) {
    ++m_windows;
    const auto d0 = window(m_ringbuffer0);
    const auto d1 = window(m_ringbuffer1);
    double ratio = 0.0;
    if (standard_deviation(d0) > 0.0 && standard_deviation(d1) > 0.0) {
        if (!m_gcc)
            make_correlation();
        const std::span<const double> X = m_gcc->compute(d0, d1, cancel);
        if (X.empty())
            return;
        // A window that underflowed would poison the running average for
        // good: it is left out.
        if (!std::all_of(X.begin(), X.end(), [](double v) { return std::isfinite(v); })) {
            ++m_skipped;
            return;
        }
        const std::span<float> Y(m_smoothed.get(), m_smoothed_length);
        if (m_smoothing) {
            for (std::size_t k = 0; k < Y.size(); ++k)
                Y[k] = static_cast<float>(0.3 * X[k] + 0.7 * static_cast<double>(Y[k]));
        } else {
            std::transform(X.begin(), X.end(), Y.begin(), [](double v) { return static_cast<float>(v); });
            m_smoothing = true;
        }

        std::size_t peak = 0;
        double sum = 0.0;
        for (std::size_t k = 0; k < Y.size(); ++k) {
            sum += Y[k];
            if (std::abs(Y[k]) > std::abs(Y[peak]))
                peak = k;
        }
        const double mean = sum / static_cast<double>(Y.size());
        double squares = 0.0;
        for (const float y : Y)
            squares += (y - mean) * (y - mean);
        const double spread = 3.0 * std::sqrt(squares / static_cast<double>(Y.size()));
        ratio = spread > 0.0 ? std::abs(Y[peak]) / spread : 0.0;
        m_result.Xcorr_extremum = Y[peak];

        // Lags past half the correlation are negative, unwrapped with the
        // correlation's own length so that +d and -d read alike.
        const auto length = static_cast<double>(Y.size());
        double lag = signal::interpolated_peak(Y, peak);
        if (2 * peak > Y.size())
            lag -= length;
        m_result.delay_ms = 1000.0 * lag / subsampled_sampling_rate;
    } else {
        m_result.delay_ms = 0.0;
        m_result.Xcorr_extremum = 0.0;
    }
    m_result.correlation = confidence_percent(ratio);
}

}  // namespace veltrane::views
