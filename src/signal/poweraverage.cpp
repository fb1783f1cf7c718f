/*
 * Averages power spectra per bin for the linear, infinite and max-hold modes. configure() sizes
 * the buffers and clears them through reset(), add() folds one spectrum into the accumulator, and
 * read() divides it by averaged(), or copies it for max hold. The linear mode keeps a ring of the
 * last `count` spectra, so the row about to be overwritten can be taken out of the running sum as
 * the new one goes in. The sum is rebuilt from the ring each time the write index wraps to 0.
 */
#include "signal/poweraverage.h"

#include <algorithm>

namespace veltrane::signal {

void PowerAverage::configure(std::size_t size, Mode mode, int count) {
    m_size = size;
    m_mode = mode;
    m_count = std::clamp(count, kMinCount, kMaxCount);
    m_acc.assign(m_size, 0.0);
    if (m_mode == Mode::Linear)
        m_ring.assign(m_size * static_cast<std::size_t>(m_count), 0.0);
    else
        std::vector<double>().swap(m_ring);
    reset();
}

void PowerAverage::reset() {
    std::fill(m_acc.begin(), m_acc.end(), 0.0);
    m_next = 0;
    m_filled = 0;
    m_seen = 0;
}

void PowerAverage::add(std::span<const double> power) {
    // A spectrum of the wrong length is dropped without a trace, as is any spectrum in the
    // exponential mode.
    if (m_mode == Mode::Exponential || power.size() != m_size)
        return;
    // m_seen is the divisor for the infinite mode.
    ++m_seen;
    switch (m_mode) {
        case Mode::Infinite:
            for (std::size_t k = 0; k < m_size; ++k)
                m_acc[k] += power[k];
            break;
        case Mode::MaxHold:
            for (std::size_t k = 0; k < m_size; ++k)
                m_acc[k] = std::max(m_acc[k], power[k]);
            break;
        case Mode::Linear: {
            double* slot = m_ring.data() + m_next * m_size;
            for (std::size_t k = 0; k < m_size; ++k) {
                // The new power goes in and the power it overwrites comes out, in one pass.
                m_acc[k] += power[k] - slot[k];
                slot[k] = power[k];
            }
            m_filled = std::min(m_filled + 1, static_cast<std::size_t>(m_count));
            // With count 4, after five spectra m_filled is 4 and m_next is 1, the row of the
            // oldest spectrum.
            m_next = (m_next + 1) % static_cast<std::size_t>(m_count);
            // A running sum of added and removed terms drifts, and a loud
            // spectrum leaving it can leave a residue far above a quiet one:
            // start the sum afresh once per turn of the ring.
            if (m_next == 0)
                recompute_sum();
            break;
        }
        case Mode::Exponential:
            break;
    }
}

void PowerAverage::recompute_sum() {
    std::fill(m_acc.begin(), m_acc.end(), 0.0);
    // This runs only when m_next has wrapped to 0, so every row summed is one of the last m_filled
    // spectra.
    for (std::size_t i = 0; i < m_filled; ++i) {
        const double* row = m_ring.data() + i * m_size;
        for (std::size_t k = 0; k < m_size; ++k)
            m_acc[k] += row[k];
    }
}

void PowerAverage::read(std::span<double> out) const {
    // Values of `out` past `size` are left untouched.
    const std::size_t n = std::min(out.size(), m_size);
    if (m_mode == Mode::MaxHold) {
        std::copy_n(m_acc.begin(), n, out.begin());
        return;
    }
    const std::size_t count = averaged();
    // Before the first spectrum count is 0, so the scale is 0 and every value read is 0; the
    // max(0, ...) clips negative drift of the running sum.
    const double scale = count == 0 ? 0.0 : 1.0 / static_cast<double>(count);
    for (std::size_t k = 0; k < n; ++k)
        out[k] = std::max(0.0, m_acc[k] * scale);
}

}  // namespace veltrane::signal
