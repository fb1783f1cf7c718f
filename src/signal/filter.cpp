#include "signal/filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/error.h"
#include "extensions/lfilter.h"

namespace veltrane::signal {

namespace {

std::size_t state_length(std::size_t nb, std::size_t na) {
    return std::max<std::size_t>(std::max(nb, na), 1) - 1;
}

void check_states(const FilterStates& zs, std::size_t bpo, std::size_t band_len, std::size_t dec_len) {
    const std::size_t want = NOCTAVE * (bpo + 1);
    if (zs.size() != want)
        throw Error("Octave filter bank: " + std::to_string(zs.size()) + " states, expected " +
                    std::to_string(want));
    for (std::size_t m = 0; m < want; ++m) {
        const std::size_t len = (m % (bpo + 1) == bpo) ? dec_len : band_len;
        if (zs[m].size() != len)
            throw Error("Octave filter bank: state " + std::to_string(m) + " has " +
                        std::to_string(zs[m].size()) + " values, expected " + std::to_string(len));
    }
}

}  // namespace

OctaveFrequencies octave_frequencies(int total_bands_count, int bands_per_octave) {
    if (total_bands_count < 0 || bands_per_octave <= 0)
        throw Error("octave_frequencies: invalid band counts");
    const double b = 1.0 / bands_per_octave;
    const int h = total_bands_count / 2;
    const double lo = std::sqrt(std::pow(2.0, -b));
    const double hi = std::sqrt(std::pow(2.0, b));
    OctaveFrequencies r;
    r.fi.reserve(total_bands_count);
    for (int i = 0; i < total_bands_count; ++i)
        r.fi.push_back(1000.0 * std::pow(2.0, (i - h) * b));
    r.f_low.reserve(total_bands_count);
    r.f_high.reserve(total_bands_count);
    for (double f : r.fi) {
        r.f_low.push_back(f * lo);
        r.f_high.push_back(f * hi);
    }
    return r;
}

void octave_filter_bank_decimation_inplace(std::span<const double> blow, std::span<const double> alow,
                                           std::span<const BandCoefficients> forward,
                                           std::span<const BandCoefficients> feedback,
                                           std::span<const double> x, FilterStates& zs,
                                           std::vector<std::vector<double>>& y, std::vector<double>& work) {
    const std::size_t bpo = forward.size();
    if (feedback.size() != bpo)
        throw Error("Octave filter bank: coefficient lists differ in length");
    check_states(zs, bpo, 4, state_length(blow.size(), alow.size()));
    const std::size_t nbands = NOCTAVE * bpo;
    y.resize(nbands);
    if (x.empty()) {
        for (auto& band : y)
            band.clear();
        return;
    }
    work.assign(x.begin(), x.end());
    std::size_t len = x.size();

    // Pointers for the banded kernel: band i of the octave at index i.
    constexpr std::size_t kChunk = 32;
    std::array<double*, kChunk> states;
    std::array<double*, kChunk> outputs;
    std::size_t m = 0;
    for (int j = 0; j < NOCTAVE; ++j) {
        const std::size_t first_band = (NOCTAVE - 1 - j) * bpo;
        const std::span<const double> current(work.data(), len);
        for (std::size_t c = 0; c < bpo; c += kChunk) {
            const std::size_t count = std::min(kChunk, bpo - c);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t band = c + i;
                states[i] = zs[m + (bpo - 1 - band)].data();
                auto& out = y[first_band + band];
                out.resize(len);
                outputs[i] = out.data();
            }
            extensions::lfilter_float64_1D_bank5(forward.subspan(c, count), feedback.subspan(c, count),
                                                 current, std::span(states.data(), count),
                                                 std::span(outputs.data(), count));
        }
        m += bpo;
        len = decimate_inplace(blow, alow, std::span<double>(work.data(), len), zs[m]);
        m += 1;
    }
}

OctaveBankResult octave_filter_bank_decimation(std::span<const double> blow, std::span<const double> alow,
                                               std::span<const BandCoefficients> forward,
                                               std::span<const BandCoefficients> feedback,
                                               std::span<const double> x, const FilterStates& zis) {
    OctaveBankResult r;
    r.zfs = zis;
    std::vector<double> work;
    octave_filter_bank_decimation_inplace(blow, alow, forward, feedback, x, r.zfs, r.y, work);
    r.dec = octave_bank_decimations(static_cast<int>(forward.size()));
    return r;
}

FilterStates octave_filter_bank_decimation_filtic(std::span<const double> blow, std::span<const double> alow,
                                                  std::span<const BandCoefficients> forward,
                                                  std::span<const BandCoefficients> feedback) {
    const std::size_t bpo = forward.size();
    if (feedback.size() != bpo)
        throw Error("Octave filter bank: coefficient lists differ in length");
    FilterStates zs;
    zs.reserve(NOCTAVE * (bpo + 1));
    for (int j = 0; j < NOCTAVE; ++j) {
        for (std::size_t i = 0; i < bpo; ++i)
            zs.emplace_back(4, 0.0);
        zs.emplace_back(state_length(blow.size(), alow.size()), 0.0);
    }
    return zs;
}

std::vector<int> octave_bank_decimations(int bands_per_octave) {
    std::vector<int> dec;
    dec.reserve(NOCTAVE * std::max(bands_per_octave, 0));
    for (int j = NOCTAVE - 1; j >= 0; --j)
        for (int i = 0; i < bands_per_octave; ++i)
            dec.push_back(1 << j);
    return dec;
}

}  // namespace veltrane::signal
