#include "views/levels/levelviewmodel.h"

#include "core/property.h"

namespace veltrane::views {

LevelViewModel::LevelViewModel(QObject* parent)
    : QObject(parent),
      m_level_data(new LevelData(this)),
      m_level_data_2(new LevelData(this)),
      m_level_data_slow(new LevelData(this)),
      m_level_data_slow_2(new LevelData(this)),
      m_level_data_ballistic(new BallisticPeak(this)),
      m_level_data_ballistic_2(new BallisticPeak(this)) {}

void LevelViewModel::set_two_channels(bool two) {
    set_if_changed(m_two_channels, two, [&] { emit two_channels_changed(m_two_channels); });
}

void LevelViewModel::set_input_lost(bool lost) {
    set_if_changed(m_input_lost, lost, [&] { emit input_lost_changed(m_input_lost); });
}

}  // namespace veltrane::views
