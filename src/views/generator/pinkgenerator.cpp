/*
 * Builds each block from thirteen rows of held normal draws: row m uses one draw per m frames, the
 * last one clipped at the block's end, so n = 5 and m = 4 cover frames 0-3, then frame 4.
 */
#include "views/generator/pinkgenerator.h"

#include <algorithm>

namespace veltrane::generators {

PinkGenerator::PinkGenerator(QObject* parent)
    : m_view_model(new Pink_Generator_Settings_View_Model(parent)), m_random(random_seed()) {}

void PinkGenerator::signal(std::int64_t, std::span<double> out) {
    pinknoise(m_random, out);
}

void PinkGenerator::pinknoise(NormalSource& random, std::span<double> out) {
    // Zeroed first because the rows add into out.
    std::fill(out.begin(), out.end(), 0.0);
    const std::size_t n = out.size();
    for (std::size_t m = 1; m <= (std::size_t{1} << (kRows - 1)); m *= 2) {
        for (std::size_t start = 0; start < n; start += m) {
            const double value = random();
            const std::size_t end = std::min(start + m, n);
            for (std::size_t k = start; k < end; ++k)
                out[k] += value;
        }
    }
    for (double& x : out)
        x /= kRows;
}

}  // namespace veltrane::generators
