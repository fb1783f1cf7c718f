/*
 * Turns columns of values at ascending source frequencies into rows at targets evenly spaced on a
 * frequency scale. Every setter ends in update_xscaled, which recomputes the targets and, for each
 * target row, the lower source row and the weight of the next one. push only reads these tables,
 * so settings take effect on the next push. The scale is held by pointer and compared by address.
 */
#include "signal/frequencyresampler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error.h"
#include "core/log.h"

namespace veltrane::signal {

namespace {

spdlog::logger& logger() {
    static auto log = logging::get("frequency_resampler");
    return *log;
}

}  // namespace

Frequency_Resampler::Frequency_Resampler(const scales::FrequencyScale& scale) : m_scale(&scale) {
    update_xscaled();
}

void Frequency_Resampler::setfreqrange(double minfreq, double maxfreq) {
    logger().info("freq range changed {:f} {:f}", minfreq, maxfreq);
    m_minfreq = minfreq;
    m_maxfreq = maxfreq;
    update_xscaled();
}

// An unchanged count returns before the sign check, and a negative one throws before any state
// changes.
void Frequency_Resampler::setnsamples(int n) {
    if (n == m_nsamples)
        return;
    if (n < 0)
        throw Error("Frequency_Resampler: negative row count " + std::to_string(n));
    m_nsamples = n;
    update_xscaled();
    logger().info("nsamples changed, now: {}", n);
}

void Frequency_Resampler::setfreqscale(const scales::FrequencyScale& scale) {
    if (&scale == m_scale)
        return;
    logger().info("freq scale changed to {}", scale.name());
    m_scale = &scale;
    update_xscaled();
}

void Frequency_Resampler::setfreq(std::vector<double> freq) {
    m_freq = std::move(freq);
    update_xscaled();
}

void Frequency_Resampler::update_xscaled() {
    const std::size_t n = static_cast<std::size_t>(m_nsamples);
    const double a = m_scale->transform(m_minfreq);
    const double b = m_scale->transform(m_maxfreq);
    m_xscaled.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The ends are set to a and b directly rather than through the formula, so rounding cannot
        // move them, and a single row takes minfreq. With transformed ends 0 and 2 and n = 3, v is
        // 0, 1, 2 before inverse maps each one back.
        const double v = (n == 1 || i == 0) ? a
                         : i == n - 1       ? b
                                      : a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
        m_xscaled[i] = m_scale->inverse(v);
    }

    // The interpolation positions depend only on the targets and the source
    // frequencies: find them once here instead of for every column.
    m_lower.assign(n, 0);
    m_weight.assign(n, 0.0);
    const std::size_t m = m_freq.size();
    // m_freq must be ascending for lower_bound. Past the guards, front < x < back, so hi lies
    // between 1 and m - 1 and lo = hi - 1 exists. Example: freq {0, 100, 200} and x = 150 give hi
    // 2, lo 1 and weight 0.5.
    for (std::size_t i = 0; i < n; ++i) {
        const double x = m_xscaled[i];
        if (m == 0 || !(x > m_freq.front()))
            continue;  // below the range, or NaN: first value
        if (x >= m_freq.back()) {
            m_lower[i] = m - 1;
            continue;
        }
        const auto it = std::lower_bound(m_freq.begin(), m_freq.end(), x);
        const std::size_t hi = static_cast<std::size_t>(it - m_freq.begin());
        if (*it == x) {  // on a source frequency: its value, without rounding
            m_lower[i] = hi;
            continue;
        }
        const std::size_t lo = hi - 1;
        m_lower[i] = lo;
        const double span = m_freq[hi] - m_freq[lo];
        m_weight[i] = span > 0.0 ? (x - m_freq[lo]) / span : 1.0;
    }
}

void Frequency_Resampler::push(Array2DView<double> data, Array2D& out) {
    const std::size_t m = m_freq.size();
    // The row count must match the frequencies given to setfreq, since the tables index rows of
    // data by source position.
    if (data.rows() != m)
        throw Error("Frequency_Resampler: data has " + std::to_string(data.rows()) + " rows for " +
                    std::to_string(m) + " source frequencies");
    const std::size_t n = static_cast<std::size_t>(m_nsamples);
    const std::size_t cols = data.cols();
    out.resize(n, cols);
    if (m == 0)
        return;  // nothing to interpolate from: zeros
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = m_lower[i];
        const double w = m_weight[i];
        const double* a = data.data() + lo * data.stride();
        double* dst = out.row(i).data();
        // A zero weight covers the ends, exact hits and targets below the range. Only nonzero
        // weights read the next row, and that row always exists because such weights are set only
        // where lo < m - 1.
        if (w == 0.0) {
            std::copy_n(a, cols, dst);
        } else {
            const double* b = a + data.stride();
            for (std::size_t c = 0; c < cols; ++c)
                dst[c] = a[c] + (b[c] - a[c]) * w;
        }
    }
}

}  // namespace veltrane::signal
