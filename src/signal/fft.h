#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace veltrane::signal {

// Conventions: forward transforms are unscaled (bin k = sum x[n] e^(-2 pi i k n / N));
// inverse transforms are scaled by 1/N, so inverse(forward(x)) == x.

// Allocating conveniences for code off the hot paths. Empty input gives
// empty output.
std::vector<std::complex<double>> rfft(std::span<const double> x);
// n output samples from n/2 + 1 bins (missing bins read as zero).
std::vector<double> irfft(std::span<const std::complex<double>> bins, std::size_t n);
std::vector<std::complex<double>> fft(std::span<const std::complex<double>> x);
std::vector<std::complex<double>> ifft(std::span<const std::complex<double>> x);

}  // namespace veltrane::signal
