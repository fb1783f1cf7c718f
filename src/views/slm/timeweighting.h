#pragma once

namespace veltrane::views {

// Exponential time weighting of a squared signal, one sample at a time:
// mean = e^(-1 / (tau fs)) mean + (1 - e^(-1 / (tau fs))) x^2, the exact
// discrete form of the running exponential average.
// F: tau = 125 ms. S: tau = 1 s. I (impulse, from the withdrawn IEC 60651,
// not part of IEC 61672-1): a 35 ms average followed by a peak detector
// that decays with a 1.5 s time constant.
// The recursion is written for doubles and for vectors of doubles alike (GCC
// vector extensions), so a caller keeps the state and can run several
// signals in lanes.
// Thread contract: immutable once built.
class TimeWeighting {
public:
    enum class Type { F, S, I };

    static constexpr double kFastSeconds = 0.125;
    static constexpr double kSlowSeconds = 1.0;
    static constexpr double kImpulseRiseSeconds = 0.035;
    static constexpr double kImpulseDecaySeconds = 1.5;

    struct Coefficients {
        double keep = 0.0;   // e^(-1 / (tau fs))
        double take = 1.0;   // 1 - keep
        double decay = 0.0;  // of the impulse hold per sample; 0: no hold
    };

    explicit TimeWeighting(Type type = Type::F, double sample_rate = 48000.0);

    Type type() const { return m_type; }
    const Coefficients& coefficients() const { return m_c; }
    bool holds() const { return m_type == Type::I; }

    // One squared sample into the average alone (F, S), or into the average
    // and the hold (I); each returns what the weighting reads.
    template <class V>
    static V average(const Coefficients& c, V& mean, V squared) {
        mean = c.keep * mean + c.take * squared;
        return mean;
    }
    template <class V>
    static V average_and_hold(const Coefficients& c, V& mean, V& value, V squared) {
        average(c, mean, squared);
        const V decayed = value * c.decay;
        value = mean > decayed ? mean : decayed;
        return value;
    }

private:
    Type m_type;
    Coefficients m_c;
};

}  // namespace veltrane::views
