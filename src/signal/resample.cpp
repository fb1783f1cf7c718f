/*
 * Both overloads build one forward transform of the input length and one inverse transform of
 * length num. resample_strided does one column at a time: gather, transform, copy the kept bins,
 * transform back and scale. The 2-D overload reuses the same two transforms for every column.
 */
#include "signal/resample.h"

#include <algorithm>
#include <complex>

#include "signal/complexfft.h"

namespace veltrane::signal {

namespace {

// One column: x (nx values, `stride` apart) to num values, `stride` apart.
void resample_strided(const double* x, std::size_t nx, std::size_t num, double* y, std::size_t stride,
                      ComplexFft& forward, ComplexFft& inverse) {
    auto in = forward.input();
    for (std::size_t i = 0; i < nx; ++i)
        in[i] = x[i * stride];
    auto X = forward.execute();
    auto Y = inverse.input();
    // Zeroing first makes the bins that are not copied the zero-padding when num > nx.
    std::fill(Y.begin(), Y.end(), std::complex<double>{});
    const std::size_t n = std::min(num, nx);
    const std::size_t head = (n + 1) / 2;
    // nx = 8, num = 5: n = 5, so X[0..2] go to Y[0..2] and X[6..7] to Y[3..4].
    const std::size_t tail = n / 2;
    std::copy_n(X.begin(), head, Y.begin());
    std::copy_n(X.end() - static_cast<std::ptrdiff_t>(tail), tail,
                Y.end() - static_cast<std::ptrdiff_t>(tail));
    auto out = inverse.execute();  // scaled by 1/num
    // The inverse already divides by num, so this leaves 1/nx overall. A constant c gives X[0] = c
    // nx, out = c nx / num, and y = c.
    const double scale = static_cast<double>(num) / static_cast<double>(nx);
    for (std::size_t i = 0; i < num; ++i)
        y[i * stride] = out[i].real() * scale;
}

}  // namespace

std::vector<double> resample(std::span<const double> x, std::size_t num) {
    std::vector<double> y(num, 0.0);
    if (num == 0 || x.empty())
        return y;
    ComplexFft forward(x.size(), false);
    ComplexFft inverse(num, true);
    resample_strided(x.data(), x.size(), num, y.data(), 1, forward, inverse);
    return y;
}

Array2D resample(const Array2D& x, std::size_t num) {
    Array2D y(num, x.cols(), 0.0);
    if (num == 0 || x.rows() == 0 || x.cols() == 0)
        return y;
    ComplexFft forward(x.rows(), false);
    ComplexFft inverse(num, true);
    for (std::size_t c = 0; c < x.cols(); ++c)
        resample_strided(x.data() + c, x.rows(), num, y.data() + c, x.cols(), forward, inverse);
    return y;
}

}  // namespace veltrane::signal
