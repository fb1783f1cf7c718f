/*
 * Halves the sample rate of blocks: each block is filtered by bdec and adec, with state carried
 * between calls, and then every second sample is dropped. decimate and decimate_multiple copy
 * their inputs and states and call decimate_inplace, the latter Ndec times on the shrinking front
 * of one buffer with one state per stage. decimate_multiple_filtic makes zero states of the length
 * those stages use.
 */
#include "signal/decimate.h"

#include <algorithm>
#include <string>

#include "core/error.h"
#include "extensions/lfilter.h"

namespace veltrane::signal {

using extensions::lfilter_float64_1D;

std::size_t decimate_inplace(std::span<const double> bdec, std::span<const double> adec,
                             std::span<double> buf, std::span<double> z) {
    if (buf.empty())
        throw Error("Filter input is too small");
    lfilter_float64_1D(bdec, adec, buf, z, buf, z);
    const std::size_t kept = (buf.size() + 1) / 2;
    // Read index 2i never falls behind write index i, so copying forward in place is sound. For
    // example, 5 samples keep 3: buf[2] and buf[4] move to positions 1 and 2.
    for (std::size_t i = 1; i < kept; ++i)
        buf[i] = buf[2 * i];
    return kept;
}

DecimateResult decimate(std::span<const double> bdec, std::span<const double> adec, std::span<const double> x,
                        std::span<const double> zi) {
    if (x.empty())
        throw Error("Filter input is too small");
    DecimateResult r{std::vector<double>(x.begin(), x.end()), std::vector<double>(zi.begin(), zi.end())};
    r.x_dec.resize(decimate_inplace(bdec, adec, r.x_dec, r.zf));
    return r;
}

DecimateMultipleResult decimate_multiple(int Ndec, std::span<const double> bdec, std::span<const double> adec,
                                         std::span<const double> x, const FilterStates& zis) {
    if (Ndec < 0 || zis.size() < static_cast<std::size_t>(Ndec))
        throw Error("decimate_multiple: " + std::to_string(zis.size()) + " states for " +
                    std::to_string(Ndec) + " stages");
    DecimateMultipleResult r{std::vector<double>(x.begin(), x.end()), zis};
    if (x.empty())
        return r;
    std::size_t n = x.size();
    // Once x is nonempty, every stage gets at least one sample, since ceil(n / 2) stays at 1 or
    // more.
    for (int i = 0; i < Ndec; ++i)
        n = decimate_inplace(bdec, adec, std::span<double>(r.x_dec.data(), n), r.zfs[i]);
    r.x_dec.resize(n);
    return r;
}

FilterStates decimate_multiple_filtic(int Ndec, std::span<const double> bdec, std::span<const double> adec) {
    const std::size_t len = std::max(bdec.size(), adec.size());
    return FilterStates(static_cast<std::size_t>(std::max(Ndec, 0)),
                        std::vector<double>(len > 0 ? len - 1 : 0, 0.0));
}

}  // namespace veltrane::signal
