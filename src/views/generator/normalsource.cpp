/*
 * Seeds the bit state and builds the ziggurat tables, then serves the draws that fail the inline
 * fast test. The constructor fills the four state words from successive splitmix outputs and works
 * the layer edges down from kR so that each layer has area kArea. slow() samples the tail or tests
 * a wedge, and on rejection draws fresh bits and retries.
 */
#include "views/generator/normalsource.h"

#include <cmath>
#include <random>

namespace veltrane::generators {

namespace {
// Right edge of the base layer and the area of every layer.
constexpr double kR = 3.442619855899;
constexpr double kArea = 9.91256303526217e-3;
constexpr double kM = 2147483648.0;  // 2^31

std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
}  // namespace

std::uint64_t random_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

NormalSource::NormalSource(std::uint64_t seed) {
    for (auto& s : m_s)
        s = splitmix(seed);

    double d = kR;
    double t = d;
    // q is the width the base layer, tail included, would have as one rectangle of height
    // exp(-kR^2/2); m_k[0] is the share of that width lying left of kR.
    const double q = kArea / std::exp(-0.5 * d * d);
    m_k[0] = static_cast<std::uint32_t>((d / q) * kM);
    m_k[1] = 0;
    m_w[0] = q / kM;
    m_w[127] = d / kM;
    m_f[0] = 1.0;
    m_f[127] = std::exp(-0.5 * d * d);
    for (int i = 126; i >= 1; --i) {
        // From the old edge d, the new edge satisfies exp(-new^2/2) = kArea/d + exp(-d^2/2), so
        // the strip between the two edges has area kArea.
        d = std::sqrt(-2.0 * std::log(kArea / d + std::exp(-0.5 * d * d)));
        m_k[i + 1] = static_cast<std::uint32_t>((d / t) * kM);
        t = d;
        m_f[i] = std::exp(-0.5 * d * d);
        m_w[i] = d / kM;
    }
}

double NormalSource::slow(std::int32_t hz, std::size_t i) {
    for (;;) {
        const double x = hz * m_w[i];
        if (i == 0) {
            // The tail beyond kR.
            double tail = 0.0;
            double y = 0.0;
            do {
                tail = -std::log(uniform()) / kR;
                y = -std::log(uniform());
            } while (y + y < tail * tail);
            return hz > 0 ? kR + tail : -kR - tail;
        }
        // The wedge between two layers.
        if (m_f[i] + uniform() * (m_f[i - 1] - m_f[i]) < std::exp(-0.5 * x * x))
            return x;
        const std::uint64_t u = next();
        i = static_cast<std::size_t>(u & 127);
        hz = static_cast<std::int32_t>(u >> 32);
        if (magnitude(hz) < m_k[i])
            return hz * m_w[i];
    }
}

}  // namespace veltrane::generators
