#pragma once

#include <array>
#include <cstdint>

namespace veltrane::generators {

// Standard normal draws (mean 0, deviation 1) fast enough for whole audio
// blocks: a xoshiro256+ bit source and the ziggurat method (128 layers).
// Construction builds the tables; draws never allocate.
// Thread contract: one thread at a time; the generators use one per audio
// callback.
class NormalSource {
public:
    explicit NormalSource(std::uint64_t seed);

    double operator()() {
        const std::uint64_t u = next();
        const auto i = static_cast<std::size_t>(u & 127);
        const auto hz = static_cast<std::int32_t>(u >> 32);
        // Inside the layer's rectangle: most draws end here.
        if (magnitude(hz) < m_k[i])
            return hz * m_w[i];
        return slow(hz, i);
    }

private:
    static std::uint32_t magnitude(std::int32_t v) {
        return static_cast<std::uint32_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
    }
    std::uint64_t next() {
        const std::uint64_t result = m_s[0] + m_s[3];
        const std::uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = (m_s[3] << 45) | (m_s[3] >> 19);
        return result;
    }
    // Uniform in (0, 1].
    double uniform() { return (static_cast<double>(next() >> 11) + 1.0) * 0x1.0p-53; }
    double slow(std::int32_t hz, std::size_t i);

    std::array<std::uint64_t, 4> m_s{};
    std::array<std::uint32_t, 128> m_k{};
    std::array<double, 128> m_w{};
    std::array<double, 128> m_f{};
};

// A seed from the system's entropy source (GUI thread, at construction).
std::uint64_t random_seed();

}  // namespace veltrane::generators
