#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace veltrane::signal {

// Averaging of power spectra over time, one value per bin or band, for the
// modes that keep more than one previous value: the mean of the last N
// spectra, the mean of every spectrum since the last reset, and the maximum
// since the last reset. The exponential mode stays with its callers (their
// smoothing kernels work on whole batches); the mode is here for them to
// tell which one applies.
//
// Always of power (never of dB). Memory is taken in configure(); add()
// allocates nothing.
// Thread contract: one thread at a time.
class PowerAverage {
public:
    enum class Mode { Exponential = 0, Linear = 1, Infinite = 2, MaxHold = 3 };
    static constexpr int kMinCount = 2;
    static constexpr int kMaxCount = 256;

    // `size` values per spectrum; `count` (clamped to 2 ... 256) spectra for
    // the linear mode. Starts afresh.
    void configure(std::size_t size, Mode mode, int count);
    // Forgets every spectrum seen.
    void reset();

    Mode mode() const { return m_mode; }
    int count() const { return m_count; }
    std::size_t size() const { return m_size; }
    // Spectra that went into the current average (at most `count` for the
    // linear mode).
    std::size_t averaged() const { return m_mode == Mode::Linear ? m_filled : m_seen; }

    // One spectrum of `size` powers. Ignored in the exponential mode.
    void add(std::span<const double> power);
    // The current average into `out` (`size` values): zeros before the first
    // spectrum.
    void read(std::span<double> out) const;

private:
    void recompute_sum();

    Mode m_mode = Mode::Exponential;
    int m_count = 16;
    std::size_t m_size = 0;
    // The linear mode's last spectra, one row of `size` each, oldest at
    // m_next once full.
    std::vector<double> m_ring;
    std::size_t m_next = 0;
    std::size_t m_filled = 0;
    // The running sum (linear, infinite) or maximum (max hold).
    std::vector<double> m_acc;
    std::size_t m_seen = 0;
};

}  // namespace veltrane::signal
