#include "views/generator/burstgenerator.h"

#include <cmath>

#include "core/constants.h"

namespace veltrane::generators {

BurstGenerator::BurstGenerator(QObject* parent)
    : m_view_model(new Burst_Generator_Settings_View_Model(parent)) {}

void BurstGenerator::signal(std::int64_t first_frame, std::span<double> out) {
    const double period = m_view_model->period() * SAMPLING_RATE;
    // Frame positions are whole numbers: counting on from one fmod keeps
    // them exact within the block.
    double position = std::fmod(static_cast<double>(first_frame), period);
    for (double& x : out) {
        x = position < 1.0 ? 1.0 : 0.0;
        position += 1.0;
        if (position >= period)
            position -= period;
    }
}

}  // namespace veltrane::generators
