/*
 * Builds the 256-colour level table once by joining seventeen anchor colours with a monotone cubic
 * per channel. From that table it derives packed opaque pixels and a nearest-colour lookup that
 * maps a pixel back to its level.
 */
#include "plotting/colormap.h"

#include <cmath>
#include <cstddef>

namespace veltrane::plotting {

namespace {

struct Anchor {
    int index;
    double r, g, b;
};

// Every sixteenth entry and the last; the rest follow from these.
constexpr std::array<Anchor, 17> kAnchors{{
    {0, 0.0022, 0.0022, 0.0022},
    {16, 0.0350, 0.0637, 0.1473},
    {32, 0.1014, 0.1010, 0.3488},
    {48, 0.1925, 0.1260, 0.5373},
    {64, 0.2996, 0.1505, 0.6435},
    {80, 0.4232, 0.1805, 0.6185},
    {96, 0.5986, 0.1995, 0.4912},
    {112, 0.8320, 0.2031, 0.3125},
    {128, 0.9900, 0.2515, 0.1456},
    {144, 0.9684, 0.3896, 0.0422},
    {160, 0.8871, 0.5498, 0.0016},
    {176, 0.8719, 0.6632, 0.0178},
    {192, 0.8899, 0.7451, 0.1068},
    {208, 0.8909, 0.8219, 0.2791},
    {224, 0.8896, 0.8929, 0.5085},
    {240, 0.9148, 0.9510, 0.7608},
    {255, 0.9878, 0.9878, 0.9878},
}};

double sign(double v) {
    return (v > 0.0) - (v < 0.0);
}

// Monotone piecewise cubic (Fritsch-Carlson slopes, three-point ends) through
// the anchors of one channel: smooth, and never beyond the neighbouring
// anchors, so every value stays in [0, 1].
void interpolate_channel(std::size_t channel, ColorTable& table) {
    constexpr std::size_t n = kAnchors.size();
    std::array<double, n> y{};
    std::array<double, n - 1> h{};
    std::array<double, n - 1> d{};
    for (std::size_t k = 0; k < n; ++k)
        y[k] = channel == 0 ? kAnchors[k].r : channel == 1 ? kAnchors[k].g : kAnchors[k].b;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // Anchors sit 16 apart except the last pair, 240 to 255, so h is 16 or 15 and d is each
        // segment's slope per entry.
        h[k] = kAnchors[k + 1].index - kAnchors[k].index;
        d[k] = (y[k + 1] - y[k]) / h[k];
    }
    std::array<double, n> m{};
    for (std::size_t k = 1; k + 1 < n; ++k) {
        // Where the secants change sign or one is zero, the slope stays 0, so an anchor at a
        // turning point is a flat extremum that nothing overshoots.
        if (d[k - 1] * d[k] <= 0.0)
            continue;
        const double w1 = 2 * h[k] + h[k - 1];
        const double w2 = h[k] + 2 * h[k - 1];
        // Otherwise the slope is a weighted harmonic mean of the two secants, which lies between
        // them and keeps their sign.
        m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
    }
    auto edge = [](double h0, double h1, double d0, double d1) {
        // A three-point end slope, set to 0 if it points against the first secant and capped at
        // three times that secant when the secants disagree in sign.
        double s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (sign(s) != sign(d0))
            s = 0.0;
        else if (sign(d0) != sign(d1) && std::abs(s) > 3 * std::abs(d0))
            s = 3 * d0;
        return s;
    };
    m[0] = edge(h[0], h[1], d[0], d[1]);
    m[n - 1] = edge(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);

    for (std::size_t k = 0; k + 1 < n; ++k) {
        // Shared anchor indices are written by both neighbouring segments; at t = 1 and at t = 0
        // the Hermite basis reduces to y[k + 1], so both writes agree.
        for (int i = kAnchors[k].index; i <= kAnchors[k + 1].index; ++i) {
            const double t = (i - kAnchors[k].index) / h[k];
            const double t2 = t * t;
            const double t3 = t2 * t;
            const double v = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h[k] * m[k] +
                             (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h[k] * m[k + 1];
            table[static_cast<std::size_t>(i)][channel] = v;
        }
    }
}

ColorTable build_table() {
    ColorTable table{};
    for (std::size_t c = 0; c < 3; ++c)
        interpolate_channel(c, table);
    return table;
}

}  // namespace

const ColorTable& color_table() {
    // A function-local static: built on the first call, and initialised once even with concurrent
    // callers.
    static const ColorTable table = build_table();
    return table;
}

Palette make_palette() {
    Palette palette{};
    const ColorTable& table = color_table();
    for (std::size_t i = 0; i < kColorTableSize; ++i) {
        // Truncates: 0.5 becomes 127, and 1.0 becomes 255.
        const auto byte = [&](std::size_t c) { return static_cast<std::uint32_t>(table[i][c] * 255); };
        palette[i] = 0xFF000000u | byte(0) << 16 | byte(1) << 8 | byte(2);
    }
    return palette;
}

int nearest_palette_index(const Palette& palette, std::uint32_t rgb) {
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        long distance = 0;
        for (int shift : {16, 8, 0}) {
            const long delta =
                static_cast<long>((palette[i] >> shift) & 0xFF) - static_cast<long>((rgb >> shift) & 0xFF);
            distance += delta * delta;
        }
        // Squared RGB distance with alpha ignored; the strict comparison keeps the lowest index on
        // ties, and -1 marks that no candidate has been seen yet.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace veltrane::plotting
