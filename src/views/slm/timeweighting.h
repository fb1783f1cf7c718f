#pragma once

#include <algorithm>

namespace veltrane::views {

// Exponential time weighting of a squared signal, one sample at a time:
// y += (1 - e^(-1 / (tau fs))) (x^2 - y), which is the exact discrete form of
// the running exponential average.
// F: tau = 125 ms. S: tau = 1 s. I (impulse, from the withdrawn IEC 60651,
// not part of IEC 61672-1): a 35 ms average followed by a peak detector
// that decays with a 1.5 s time constant. F and S run the same code with no
// hold (a decay factor of zero), so the sample loop has no branch.
// Thread contract: one thread at a time; nothing allocates.
class TimeWeighting {
public:
    enum class Type { F, S, I };

    static constexpr double kFastSeconds = 0.125;
    static constexpr double kSlowSeconds = 1.0;
    static constexpr double kImpulseRiseSeconds = 0.035;
    static constexpr double kImpulseDecaySeconds = 1.5;

    explicit TimeWeighting(Type type = Type::F, double sample_rate = 48000.0);

    Type type() const { return m_type; }

    // One squared sample; returns the time-weighted mean square.
    double step(double squared) {
        m_mean += m_rise * (squared - m_mean);
        m_value = std::max(m_mean, m_value * m_decay);
        return m_value;
    }
    double value() const { return m_value; }
    void reset() { m_mean = m_value = 0.0; }

private:
    Type m_type;
    double m_rise;
    double m_decay;
    double m_mean = 0.0;
    double m_value = 0.0;
};

}  // namespace veltrane::views
