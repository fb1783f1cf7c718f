/*
 * Owns the six level objects the meters bind to, as children. It forwards the calibration
 * singleton's change as its own calibration_changed, so the offsets, units and calibration text
 * are read again. Nothing about the calibration is cached here: each getter asks the singleton.
 */
#include "views/levels/levelviewmodel.h"

#include "audio/calibration.h"
#include "core/property.h"

namespace veltrane::views {

LevelViewModel::LevelViewModel(QObject* parent)
    : QObject(parent),
      m_level_data(new LevelData(this)),
      m_level_data_2(new LevelData(this)),
      m_level_data_slow(new LevelData(this)),
      m_level_data_slow_2(new LevelData(this)),
      m_level_data_ballistic(new BallisticPeak(this)),
      m_level_data_ballistic_2(new BallisticPeak(this)) {
    connect(&audio::Calibration::instance(), &audio::Calibration::changed, this,
            &LevelViewModel::calibration_changed);
}

QVariantList LevelViewModel::offsets() const {
    const auto& c = audio::Calibration::instance();
    // There are always two entries, one per channel slot, whether or not the second channel is
    // present.
    return {c.offset_db(0), c.offset_db(1)};
}

QStringList LevelViewModel::units() const {
    const auto& c = audio::Calibration::instance();
    auto unit = [&](int slot) { return c.calibrated(slot) ? c.unit(slot) : QStringLiteral("dB"); };
    return {unit(0), unit(1)};
}

QString LevelViewModel::calibration_text() const {
    const auto& c = audio::Calibration::instance();
    QStringList parts;
    for (int slot = 0; slot < c.active_channels(); ++slot)
        if (const auto e = c.active(slot))
            parts << QStringLiteral("Ch%1: %2 channel %3, %4")
                         .arg(slot + 1)
                         .arg(e->device)
                         .arg(e->channel + 1)
                         .arg(e->date.toLocalTime().date().toString(Qt::ISODate));
    return parts.isEmpty() ? QString() : QStringLiteral("dB SPL  ") + parts.join(QStringLiteral("; "));
}

void LevelViewModel::clear_calibration() {
    auto& c = audio::Calibration::instance();
    const QString device = c.active_device();
    // The device and channels are collected before any clear, so clearing one cannot change which
    // slots the loop still reads.
    std::vector<int> channels;
    for (int slot = 0; slot < c.active_channels(); ++slot)
        channels.push_back(c.active_channel(slot));
    for (int channel : channels)
        c.clear(device, channel);
}

void LevelViewModel::set_two_channels(bool two) {
    set_if_changed(m_two_channels, two, [&] { emit two_channels_changed(m_two_channels); });
}

void LevelViewModel::set_input_lost(bool lost) {
    set_if_changed(m_input_lost, lost, [&] { emit input_lost_changed(m_input_lost); });
}

}  // namespace veltrane::views
