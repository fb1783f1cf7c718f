/*
 * Fills the first n columns of each row of out with points on the line from that row's old value
 * to its new one, and returns the advanced position for the next call.
 */
#include "extensions/linearinterp.h"

#include "core/error.h"

namespace veltrane::extensions {

double linear_interp_2D(Array2D& out, std::span<const double> new_, std::span<const double> old,
                        double orig_index, double resampled_index, double ratio, int n) {
    if (n < 0)
        n = 0;
    const std::size_t height = new_.size();
    const std::size_t cols = static_cast<std::size_t>(n);
    if (old.size() != height || out.rows() != height || out.cols() < cols)
        throw Error("linear_interp_2D: shapes of out, new and old do not match");
    // Positions from the start, not accumulated, so long runs do not drift.
    for (std::size_t r = 0; r < height; ++r) {
        double* row = out.row(r).data();
        const double o = old[r];
        const double d = new_[r] - o;
        for (std::size_t k = 0; k < cols; ++k)
            row[k] = o + d * (resampled_index + static_cast<double>(k + 1) * ratio - orig_index + 1.0);
    }
    return resampled_index + n * ratio;
}

}  // namespace veltrane::extensions
