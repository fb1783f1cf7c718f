/*
 * Builds a decimation filter once: 11 Gaussian taps over a denominator that is a single leading 1,
 * which makes it a pure FIR, plus one state per stage from decimate_multiple_filtic. push runs x
 * through the stages in order, each stage handing on its shorter output.
 */
#include "views/longlevels/subsampler.h"

#include <algorithm>

#include "views/longlevels/gauss.h"

namespace veltrane::views {

namespace {
std::vector<double> fir_denominator(std::size_t taps) {
    std::vector<double> a(taps, 0.0);
    a[0] = 1.0;
    return a;
}
}  // namespace

Subsampler::Subsampler(int Ndec)
    : bdec(gauss(11, 2.0)),
      adec(fir_denominator(bdec.size())),
      zfs(signal::decimate_multiple_filtic(std::max(Ndec, 0), bdec, adec)),
      m_Ndec(std::max(Ndec, 0)) {}

std::span<double> Subsampler::push(std::span<double> x) {
    std::size_t n = x.size();
    if (n == 0)
        return x;
    for (auto& state : zfs)
        n = signal::decimate_inplace(bdec, adec, x.first(n), state);
    return x.first(n);
}

}  // namespace veltrane::views
