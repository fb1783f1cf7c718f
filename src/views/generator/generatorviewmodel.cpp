/*
 * Setters of the generator view model. setGeneratorIndex ignores an index outside the kind list or
 * equal to the current one, otherwise it stores the atomic and emits generatorChanged; the other
 * three pass their value and change signal to set_if_changed.
 */
#include "views/generator/generatorviewmodel.h"

#include "core/property.h"

namespace veltrane::generators {

Generator_View_Model::Generator_View_Model(const Kinds& kinds, QObject* parent)
    : QObject(parent), m_kinds(kinds) {}

void Generator_View_Model::setGeneratorIndex(int index) {
    if (index < 0 || index >= m_kinds.names.size() || index == generatorIndex())
        return;
    m_index.store(index, std::memory_order_relaxed);
    emit generatorChanged();
}

void Generator_View_Model::setIsPlaying(int playing) {
    // Any nonzero request is stored as 1, so isPlaying reads only 0 or 1.
    set_if_changed(m_playing, playing != 0 ? 1 : 0, [this] { emit stateChanged(); });
}

void Generator_View_Model::setOutputError(const QString& text) {
    set_if_changed(m_outputError, text, [this] { emit outputErrorChanged(); });
}

void Generator_View_Model::setDeviceName(const QString& name) {
    set_if_changed(m_deviceName, name, [this] { emit deviceNameChanged(); });
}

}  // namespace veltrane::generators
