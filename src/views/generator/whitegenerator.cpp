/*
 * Fills each frame with a fresh draw from its own source; the frame index is not used.
 */
#include "views/generator/whitegenerator.h"

namespace veltrane::generators {

WhiteGenerator::WhiteGenerator(QObject* parent)
    : m_view_model(new White_Generator_Settings_View_Model(parent)), m_random(random_seed()) {}

void WhiteGenerator::signal(std::int64_t, std::span<double> out) {
    for (double& x : out)
        x = m_random();
}

}  // namespace veltrane::generators
