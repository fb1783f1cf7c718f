/*
 * Resamples a stream of columns in time by linear interpolation, keeping state across push() calls
 * so that blocks join seamlessly. m_orig_index and m_resampled_index track input and output
 * positions on one time axis, advancing by one input column and by m_ratio per output column;
 * processable() derives from them how many output columns are due. push() feeds columns one at a
 * time, interpolating between the previous column (m_old_data) and the new one, and appends each
 * result to out. A change of ratio or height restarts both positions at zero.
 */
#include "signal/onlinelinear2dresampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/error.h"
#include "extensions/linearinterp.h"
#include "signal/resample.h"

namespace veltrane::signal {

namespace {

// Rejects non-positive rates, and ratios whose double value overflows to infinity or underflows to
// zero.
double checked_ratio(Fraction L, Fraction M) {
    if (L <= 0 || M <= 0)
        throw Error("Online_Linear_2D_resampler: the rates must be positive, got " + L.to_string() + " and " +
                    M.to_string());
    const double ratio = (L / M).to_double();
    if (!std::isfinite(ratio) || !(ratio > 0.0))
        throw Error("Online_Linear_2D_resampler: rate ratio out of range: " + (L / M).to_string());
    return ratio;
}

}  // namespace

// A negative height is clamped to 0 here, whereas set_height throws on one; the scratch array
// starts one column wide.
Online_Linear_2D_resampler::Online_Linear_2D_resampler(Fraction interp_factor_L, Fraction decim_factor_M,
                                                       int height)
    : m_L(interp_factor_L),
      m_M(decim_factor_M),
      m_ratio(checked_ratio(interp_factor_L, decim_factor_M)),
      m_height(std::max(height, 0)),
      m_old_data(static_cast<std::size_t>(m_height), 0.0),
      m_resampled_data(static_cast<std::size_t>(m_height), 1) {}

// An identical pair returns early, so the time axis is not restarted needlessly.
void Online_Linear_2D_resampler::set_ratio(Fraction L, Fraction M) {
    if (L == m_L && M == m_M)
        return;
    const double ratio = checked_ratio(L, M);
    m_L = L;
    m_M = M;
    m_ratio = ratio;
    m_orig_index = 0.0;
    m_resampled_index = 0.0;
}

void Online_Linear_2D_resampler::set_height(int height) {
    if (height < 0)
        throw Error("Online_Linear_2D_resampler: negative height " + std::to_string(height));
    if (height == m_height)
        return;
    m_height = height;
    m_orig_index = 0.0;
    m_resampled_index = 0.0;
    // The kept column is resampled to the new height so the next interpolation has a previous
    // column that matches.
    m_old_data = resample(m_old_data, static_cast<std::size_t>(height));
    m_resampled_data.resize(static_cast<std::size_t>(height),
                            std::max<std::size_t>(m_resampled_data.cols(), 1));
}

int Online_Linear_2D_resampler::processable(int m) const {
    // Output columns due once m more inputs arrive, e.g. with both indices 0, ratio 2 and m = 5:
    // ceil((0 + 5 - 2) / 2) = 2.
    const double n = std::ceil((m_orig_index + m - (m_resampled_index + m_ratio)) / m_ratio);
    // Clamped into int: a tiny ratio must not turn into undefined behaviour.
    constexpr double kMax = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(n, -kMax, kMax));
}

void Online_Linear_2D_resampler::push(Array2DView<double> data, Array2D& out) {
    if (data.rows() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Error("Online_Linear_2D_resampler: too many rows");
    // The block's row count sets the height, so a block of a different height restarts the time
    // axis before anything is interpolated.
    set_height(static_cast<int>(data.rows()));
    const std::size_t height = data.rows();
    const std::size_t m = data.cols();
    // The output is pre-sized from the whole block's count; a block too wide for int gets no
    // pre-sizing and relies on the growth below.
    const int p =
        m > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? 0 : processable(static_cast<int>(m));
    std::size_t capacity = static_cast<std::size_t>(std::max(p, 0));
    out.resize(height, capacity);
    std::size_t written = 0;
    m_column.resize(height);

    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t r = 0; r < height; ++r)
            m_column[r] = data(r, j);
        // The input position moves first, so processable(0) counts outputs completed by exactly
        // this column.
        m_orig_index += 1.0;
        const int n = processable(0);
        if (n > 0) {
            const std::size_t count = static_cast<std::size_t>(n);
            if (m_resampled_data.cols() < count || m_resampled_data.rows() != height)
                m_resampled_data.resize(height, std::max(count, m_resampled_data.cols()));
            // The returned position becomes the new output index for the next column's count.
            m_resampled_index = extensions::linear_interp_2D(m_resampled_data, m_column, m_old_data,
                                                             m_orig_index, m_resampled_index, m_ratio, n);
            // The counts add up to p in exact arithmetic; rounding of the
            // running positions could make them differ by one, so grow
            // rather than write past the end.
            if (written + count > capacity) {
                Array2D grown(height, written + count);
                for (std::size_t r = 0; r < height; ++r)
                    std::copy_n(out.row(r).begin(), written, grown.row(r).begin());
                out = std::move(grown);
                capacity = written + count;
            }
            for (std::size_t r = 0; r < height; ++r)
                std::copy_n(m_resampled_data.row(r).begin(), count,
                            out.row(r).begin() + static_cast<std::ptrdiff_t>(written));
            written += count;
        }
        // The current column becomes the previous one for the next step; the swap avoids copying
        // it.
        std::swap(m_old_data, m_column);
        m_column.resize(height);
    }

    // Trims the output to the columns actually written when rounding produced fewer than p.
    if (written < capacity) {
        Array2D shrunk(height, written);
        for (std::size_t r = 0; r < height; ++r)
            std::copy_n(out.row(r).begin(), written, shrunk.row(r).begin());
        out = std::move(shrunk);
    }
}

}  // namespace veltrane::signal
