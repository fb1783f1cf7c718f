/*
 * Writes sin(2 pi f t + offset), with t taken from each frame's absolute index, so consecutive
 * blocks join without phase carried forward.
 */
#include "views/generator/sinegenerator.h"

#include <cmath>
#include <numbers>

#include "core/constants.h"

namespace veltrane::generators {

SineGenerator::SineGenerator(QObject* parent)
    : m_view_model(new Sine_Generator_Settings_View_Model(parent)), m_frequency(m_view_model->frequency()) {}

void SineGenerator::signal(std::int64_t first_frame, std::span<double> out) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const double frequency = m_view_model->frequency();
    if (frequency != m_frequency) {
        // Keeps the phase at m_lastt unchanged. For example, 440 to 441 Hz at m_lastt 0.5 s with
        // offset 0 gives fmod(-pi) = -pi, lifted to pi; then 441 pi + pi equals 440 pi modulo 2
        // pi.
        m_offset = std::fmod(m_offset + kTwoPi * m_lastt * (m_frequency - frequency), kTwoPi);
        if (m_offset < 0.0)
            m_offset += kTwoPi;
        m_frequency = frequency;
    }
    if (out.empty())
        return;
    const double w = kTwoPi * frequency;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(first_frame + static_cast<std::int64_t>(n)) / SAMPLING_RATE;
        out[n] = std::sin(w * t + m_offset);
    }
    m_lastt = static_cast<double>(first_frame + static_cast<std::int64_t>(out.size()) - 1) / SAMPLING_RATE;
}

}  // namespace veltrane::generators
