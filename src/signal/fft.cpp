/*
 * Allocating wrappers over the cached-plan transforms: each call builds a transform object for the
 * input size, runs it, and copies the result span into a new vector before the object goes out of
 * scope. A size of zero returns empty at once, since the plans reject size zero.
 */
#include "signal/fft.h"

#include <algorithm>

#include "signal/complexfft.h"
#include "signal/inverserealfft.h"
#include "signal/realfft.h"

namespace veltrane::signal {

std::vector<std::complex<double>> rfft(std::span<const double> x) {
    if (x.empty())
        return {};
    RealFft f(x.size());
    auto out = f.execute(x);
    return {out.begin(), out.end()};
}

std::vector<double> irfft(std::span<const std::complex<double>> bins, std::size_t n) {
    if (n == 0)
        return {};
    InverseRealFft f(n);
    auto in = f.input();
    // Zeroed first so that bins beyond those given read as zero; bins past the input's size are
    // dropped.
    std::fill(in.begin(), in.end(), std::complex<double>{});
    std::copy_n(bins.begin(), std::min(bins.size(), in.size()), in.begin());
    auto out = f.execute();
    return {out.begin(), out.end()};
}

std::vector<std::complex<double>> fft(std::span<const std::complex<double>> x) {
    if (x.empty())
        return {};
    ComplexFft f(x.size(), false);
    auto out = f.execute(x);
    return {out.begin(), out.end()};
}

std::vector<std::complex<double>> ifft(std::span<const std::complex<double>> x) {
    if (x.empty())
        return {};
    ComplexFft f(x.size(), true);
    auto out = f.execute(x);
    return {out.begin(), out.end()};
}

}  // namespace veltrane::signal
