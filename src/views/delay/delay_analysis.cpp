/*
 * Estimates the delay between two channels. Each block is decimated, and both channels go into
 * rings that hold exactly one window of 2 × delay range samples. After every hop() new samples,
 * the window is cross-correlated, smoothed over windows and searched for the largest-magnitude
 * lag. The result gives that lag in ms and metres, the peak's sign for polarity, and a confidence
 * from the peak's height over the correlation's spread.
 */
#include "views/delay/delay_analysis.h"

#include <algorithm>
#include <cmath>

#include "signal/filter_table.h"

namespace veltrane::views {

namespace {

// Population standard deviation over both pieces of a window; zero, for a silent or constant
// channel, makes analyse() skip the correlation.
double standard_deviation(signal::GeneralizedCrossCorrelation::Window d) {
    double sum = 0.0;
    for (const auto piece : {d.head, d.tail})
        for (const double x : piece)
            sum += x;
    const double mean = sum / static_cast<double>(d.size());
    double squares = 0.0;
    for (const auto piece : {d.head, d.tail})
        for (const double x : piece)
            squares += (x - mean) * (x - mean);
    return std::sqrt(squares / static_cast<double>(d.size()));
}

}  // namespace

// A ratio of at most 1, or NaN, gives 0; otherwise x = (0.12(r − 1))³ maps to 100x/(1+x),
// truncated and capped at 99: r ≈ 9.33 makes x = 1 and 50 %, while r = 2 still gives 0.
int confidence_percent(double peak_ratio) {
    if (!(peak_ratio > 1.0))
        return 0;
    const double x = std::pow(0.12 * (peak_ratio - 1.0), 3);
    // x / (1 + x) rounds to 1 for huge x (or is NaN for an infinite one).
    if (!(x < 1e12))
        return 99;
    return std::min(99, static_cast<int>(100.0 * x / (1.0 + x)));
}

Delay_Analysis::Delay_Analysis()
    : m_bdec(signal::PARAMS.dec.b),
      m_adec(signal::PARAMS.dec.a),
      m_zfs0(signal::decimate_multiple_filtic(Ndec, m_bdec, m_adec)),
      m_zfs1(m_zfs0) {
    set_delayrange(DEFAULT_DELAYRANGE);
}

Delay_Analysis::~Delay_Analysis() = default;

void Delay_Analysis::set_delayrange(double delayrange_s) {
    if (std::isnan(delayrange_s))
        return;
    m_delayrange_s = std::clamp(delayrange_s, kMinDelayrange, kMaxDelayrange);
    // Rounded: 2 x 2.3 x 12000 is 55199.99... in doubles, and a window one
    // short would make its positive and negative lags differ.
    const auto window =
        static_cast<std::int64_t>(std::llround(2.0 * m_delayrange_s * subsampled_sampling_rate));
    if (window == m_window)
        return;

    // Fresh histories of the new length with the newest samples of the old.
    const std::int64_t kept = std::min({m_window, window, m_written});
    // Sample i keeps its absolute index, moving from slot i % old window to slot i % new window,
    // so the write position carries on and only the newest min(old, new, written) samples survive.
    auto regrow = [&](std::vector<double>& history) {
        std::vector<double> grown(static_cast<std::size_t>(window), 0.0);
        for (std::int64_t i = m_written - kept; i < m_written; ++i)
            grown[static_cast<std::size_t>(i % window)] = history[static_cast<std::size_t>(i % m_window)];
        history = std::move(grown);
    };
    regrow(m_ringbuffer0);
    regrow(m_ringbuffer1);
    m_window = window;
    // The next analysis waits a full hop; the correlation, sized by the window, is made again at
    // the next analysed window, and the old smoothed correlation is freed.
    old_index = m_written;
    m_gcc.reset();
    std::vector<double>().swap(m_old_Xcorr);
}

std::size_t Delay_Analysis::allocated_bytes() const {
    std::size_t bytes =
        (m_ringbuffer0.capacity() + m_ringbuffer1.capacity() + m_old_Xcorr.capacity()) * sizeof(double);
    if (m_gcc)
        bytes += m_gcc->allocated_bytes();
    return bytes;
}

void Delay_Analysis::push(std::span<const double> ch0, std::span<const double> ch1,
                          const std::atomic<bool>* cancel) {
    if (ch0.empty() || ch1.size() != ch0.size())
        return;
    // Each filter stage decimates in place and returns the shorter length; `zfs` carries each
    // stage's state into the next block.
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
        // Takes no more than the samples still missing up to the hop's end, so no sample of the
        // window due for analysis is overwritten first.
        const std::size_t take = std::min(d0.size() - i, static_cast<std::size_t>(end - m_written));
        for (std::size_t k = i; k < i + take; ++k) {
            const auto at = static_cast<std::size_t>(m_written++ % m_window);
            m_ringbuffer0[at] = d0[k];
            m_ringbuffer1[at] = d1[k];
        }
        i += take;
        if (m_written == end) {
            old_index = end;
            analyse(cancel);
        }
    }
}

signal::GeneralizedCrossCorrelation::Window Delay_Analysis::window(const std::vector<double>& history) const {
    // The ring holds exactly the window: oldest sample at the write position.
    const auto oldest = static_cast<std::size_t>(m_written % m_window);
    const std::span<const double> all(history);
    return {all.subspan(oldest), all.first(oldest)};
}

void Delay_Analysis::analyse(const std::atomic<bool>* cancel) {
    ++m_windows;
    const auto d0 = window(m_ringbuffer0);
    const auto d1 = window(m_ringbuffer1);
    double ratio = 0.0;
    if (standard_deviation(d0) > 0.0 && standard_deviation(d1) > 0.0) {
        if (!m_gcc)
            m_gcc = std::make_unique<signal::GeneralizedCrossCorrelation>(static_cast<std::size_t>(m_window));
        const std::span<const double> X = m_gcc->compute(d0, d1, cancel);
        // An empty correlation leaves the result and the smoothing as they were.
        if (X.empty())
            return;
        // A window that underflowed would poison the running average for
        // good: it is left out.
        if (!std::all_of(X.begin(), X.end(), [](double v) { return std::isfinite(v); })) {
            ++m_skipped;
            return;
        }
        // The new window weighs 0.3 and the history 0.7; a size mismatch, as on the first window
        // or after a range change, restarts the smoothing from this window.
        if (m_old_Xcorr.size() == X.size()) {
            for (std::size_t k = 0; k < X.size(); ++k)
                m_old_Xcorr[k] = 0.3 * X[k] + 0.7 * m_old_Xcorr[k];
        } else {
            m_old_Xcorr.assign(X.begin(), X.end());
        }
        const std::vector<double>& Y = m_old_Xcorr;

        std::size_t peak = 0;
        double sum = 0.0;
        for (std::size_t k = 0; k < Y.size(); ++k) {
            sum += Y[k];
            if (std::abs(Y[k]) > std::abs(Y[peak]))
                peak = k;
        }
        const double mean = sum / static_cast<double>(Y.size());
        double squares = 0.0;
        for (const double y : Y)
            squares += (y - mean) * (y - mean);
        // Peak magnitude over three standard deviations of the smoothed correlation; a flat
        // correlation gives a ratio of 0.
        const double spread = 3.0 * std::sqrt(squares / static_cast<double>(Y.size()));
        ratio = spread > 0.0 ? std::abs(Y[peak]) / spread : 0.0;
        m_result.Xcorr_extremum = Y[peak];

        // Lags past half the correlation are negative, unwrapped with the
        // correlation's own length so that +d and -d read alike.
        const auto length = static_cast<std::int64_t>(Y.size());
        // E.g. with length 55200, a peak at 55190 gives −10 samples, while a peak at exactly half
        // stays positive.
        auto lag = static_cast<std::int64_t>(peak);
        if (2 * lag > length)
            lag -= length;
        m_result.delay_ms = 1000.0 * static_cast<double>(lag) / subsampled_sampling_rate;
    } else {
        // Silent input reports 0 ms and a zero extremum, and a ratio of 0 gives 0 % confidence.
        m_result.delay_ms = 0.0;
        m_result.Xcorr_extremum = 0.0;
    }
    m_result.distance_m = m_result.delay_ms * 0.001 * kSpeedOfSound;
    m_result.correlation = confidence_percent(ratio);
}

}  // namespace veltrane::views
