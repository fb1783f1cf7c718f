#pragma once

#include <array>
#include <span>
#include <vector>

namespace veltrane::extensions {

// IIR filtering y[n] = sum b[k] x[n-k] - sum(k>=1) a[k] y[n-k] in transposed
// direct form II. The state holds max(len(a), len(b)) - 1 values; zeros are a
// filter at rest, and passing one call's zf as the next call's zi filters
// successive blocks exactly like one long signal. a[0] is normally 1; any
// other non-zero value scales both coefficient lists.
//
// Writes into caller storage and allocates nothing for up to 64 coefficients:
// y.size() == x.size(), zi.size() == zf.size(); y may alias x and zf may
// alias zi. Size mismatches and a[0] == 0 throw veltrane::Error.
void lfilter_float64_1D(std::span<const double> b, std::span<const double> a, std::span<const double> x,
                        std::span<const double> zi, std::span<double> y, std::span<double> zf);

struct LfilterResult {
    std::vector<double> y;
    std::vector<double> zf;
};

LfilterResult lfilter_float64_1D(std::span<const double> b, std::span<const double> a,
                                 std::span<const double> x, std::span<const double> zi);

}  // namespace veltrane::extensions
