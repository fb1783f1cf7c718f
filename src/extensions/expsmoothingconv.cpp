/*
 * Computes the end value of exponential smoothing over a block with one weighted sum against a
 * precomputed kernel, instead of a step-by-step loop. smooth handles one sequence. The row
 * functions apply the same sum to each row of a 2D view and share the kernel slice and decay power
 * across rows when the block fits in the kernel. response_alpha and exp_smoothing_kernel produce
 * the alpha and kernel the other functions expect.
 */
#include "extensions/expsmoothingconv.h"

#include <cmath>

#include "core/error.h"

namespace veltrane::extensions {

namespace {

inline double smooth(const double* kernel, std::size_t K, double alpha, const double* data, std::size_t N,
                     double previous) {
    const double decay = 1.0 - alpha;
    std::size_t start = 0;
    if (N > K) {
        // Older than the kernel reaches: run the recurrence on them.
        for (; start < N - K; ++start)
            previous = decay * previous + alpha * data[start];
        // After the recurrence only the last K samples remain, so N is cut to K and previous now
        // holds the smoothed value just before them.
        N = K;
    }
    const double* k = kernel + (K - N);
    const double* d = data + start;
    double acc = 0.0;
    for (std::size_t i = 0; i < N; ++i)
        acc += k[i] * d[i];
    // Example: alpha 0.5, K 3 (kernel 0.25, 0.5, 1), data 2, 4 and previous 0 give acc = 0.5 * 2 +
    // 1 * 4 = 5, so the result is 2.5; the recurrence gives the same (1, then 2.5).
    return alpha * acc + previous * std::pow(decay, static_cast<double>(N));
}

}  // namespace

double exp_smoothed_value(std::span<const double> kernel, double alpha, std::span<const double> data,
                          double previous) {
    return smooth(kernel.data(), kernel.size(), alpha, data.data(), data.size(), previous);
}

void exp_smoothed_value_rows(std::span<const double> kernel, double alpha, Array2DView<double> data,
                             std::span<const double> previous, std::span<double> out) {
    const std::size_t rows = data.rows();
    if (previous.size() != rows || out.size() != rows)
        throw Error("exp_smoothed_value_rows: one previous value and one output per row are required");
    const std::size_t N = data.cols();
    const std::size_t K = kernel.size();
    if (N <= K) {
        // The common case: a few spectra against a long kernel. The weights
        // and the decay factor are shared by every row.
        const double* k = kernel.data() + (K - N);
        const double decayN = std::pow(1.0 - alpha, static_cast<double>(N));
        for (std::size_t r = 0; r < rows; ++r) {
            const double* d = data.data() + r * data.stride();
            double acc = 0.0;
            for (std::size_t i = 0; i < N; ++i)
                acc += k[i] * d[i];
            out[r] = alpha * acc + previous[r] * decayN;
        }
        return;
    }
    for (std::size_t r = 0; r < rows; ++r)
        out[r] = smooth(kernel.data(), K, alpha, data.data() + r * data.stride(), N, previous[r]);
}

std::vector<double> exp_smoothed_value_rows(std::span<const double> kernel, double alpha,
                                            Array2DView<double> data, std::span<const double> previous) {
    std::vector<double> out(data.rows());
    exp_smoothed_value_rows(kernel, alpha, data, previous, out);
    return out;
}

double response_alpha(double n) {
    constexpr double kStepShare = 0.65;
    // Solves 1 - (1 - alpha)^(n + 1) = 0.65 for alpha: n = 0 gives 0.65, and n = 1 gives about
    // 0.41.
    return 1.0 - std::pow(1.0 - kStepShare, 1.0 / (n + 1.0));
}

std::vector<double> exp_smoothing_kernel(double alpha, std::size_t K) {
    std::vector<double> kernel(K);
    for (std::size_t i = 0; i < K; ++i)
        kernel[i] = std::pow(1.0 - alpha, static_cast<double>(K - 1 - i));
    return kernel;
}

}  // namespace veltrane::extensions
