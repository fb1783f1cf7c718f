/*
 * Stores a new burst period only if it lies within the bounds and differs from the current one,
 * then announces it.
 */
#include "views/generator/burstgeneratorsettingsviewmodel.h"

namespace veltrane::generators {

void Burst_Generator_Settings_View_Model::setPeriod(double period) {
    if (!(period >= kMinPeriod && period <= kMaxPeriod) || period == this->period())
        return;
    m_period.store(period, std::memory_order_relaxed);
    emit period_changed(period);
}

}  // namespace veltrane::generators
