#include "views/generator/sinegeneratorsettingsviewmodel.h"

namespace veltrane::generators {

void Sine_Generator_Settings_View_Model::setFrequency(double frequency) {
    // The negated test also rejects NaN; an unchanged value neither stores nor emits.
    if (!(frequency >= kMinFrequency && frequency <= kMaxFrequency) || frequency == this->frequency())
        return;
    m_frequency.store(frequency, std::memory_order_relaxed);
    emit frequency_changed(frequency);
}

}  // namespace veltrane::generators
