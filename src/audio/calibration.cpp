/*
 * Keeps a dB offset for each device and channel in an INI array group and tells which of them
 * apply to the measured channels. load() rebuilds the list from the file, while set() and clear()
 * change the list in memory, write the whole group back at once through save(), and emit
 * changed(). The input in use is separate state set by set_active_input(). active(), offset_db(),
 * unit() and summary() look up entries through it by slot. The program's store asks the program
 * settings for its file name on every read or write.
 */
#include "audio/calibration.h"

#include <QSettings>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/programsettings.h"

namespace veltrane::audio {

namespace {
const QString kGroup = QStringLiteral("calibration");
}

// Built on the first call and never deleted; m_program is set before load() so that load() already
// reads the program's settings file.
Calibration& Calibration::instance() {
    static Calibration* store = [] {
        auto* c = new Calibration();
        c->m_program = true;
        c->load();
        return c;
    }();
    return *store;
}

Calibration::Calibration(QString settings_file, QObject* parent)
    : QObject(parent), m_file(std::move(settings_file)) {}

QString Calibration::file() const {
    // The program's store follows the program's settings file wherever it is
    // now.
    if (m_program)
        return ProgramSettings::open()->fileName();
    return m_file;
}

void Calibration::load() {
    // Cleared first, so entries no longer in the file disappear; with no file the store stays
    // empty and no signal is sent.
    m_entries.clear();
    const QString path = file();
    if (path.isEmpty())
        return;
    QSettings settings(path, QSettings::IniFormat);
    const int n = settings.beginReadArray(kGroup);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        CalibrationEntry e;
        e.device = settings.value(QStringLiteral("device")).toString();
        bool ok_channel = false;
        bool ok_offset = false;
        e.channel = settings.value(QStringLiteral("channel")).toInt(&ok_channel);
        e.offset_db = settings.value(QStringLiteral("offsetDb")).toDouble(&ok_offset);
        e.date = QDateTime::fromString(settings.value(QStringLiteral("date")).toString(), Qt::ISODate);
        e.source = settings.value(QStringLiteral("source")).toString();
        // A damaged entry is dropped rather than guessed at: a wrong offset
        // would mislabel every level.
        if (!ok_channel || !ok_offset || e.channel < 0 || !std::isfinite(e.offset_db) ||
            e.offset_db < kMinOffsetDb || e.offset_db > kMaxOffsetDb)
            continue;
        // A second element for the same device and channel replaces the first, so the file's last
        // one wins and at most one entry per pair is kept.
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const CalibrationEntry& o) {
                                           return o.device == e.device && o.channel == e.channel;
                                       }),
                        m_entries.end());
        m_entries.push_back(e);
    }
    settings.endArray();
    // Sent even when nothing differs from before, so listeners always refresh after a load.
    emit changed();
}

void Calibration::save() {
    const QString path = file();
    if (path.isEmpty())
        return;
    QSettings settings(path, QSettings::IniFormat);
    // The group is removed before writing so that a shorter list leaves no elements of the longer
    // old array behind.
    settings.remove(kGroup);
    settings.beginWriteArray(kGroup, static_cast<int>(m_entries.size()));
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        const CalibrationEntry& e = m_entries[static_cast<std::size_t>(i)];
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("device"), e.device);
        settings.setValue(QStringLiteral("channel"), e.channel);
        settings.setValue(QStringLiteral("offsetDb"), e.offset_db);
        settings.setValue(QStringLiteral("date"), e.date.toString(Qt::ISODateWithMs));
        settings.setValue(QStringLiteral("source"), e.source);
    }
    settings.endArray();
    // Written to disk now rather than when the QSettings object happens to flush, so a crash right
    // after set() keeps the calibration.
    settings.sync();
}

std::optional<CalibrationEntry> Calibration::find(const QString& device, int channel) const {
    for (const CalibrationEntry& e : m_entries)
        if (e.device == device && e.channel == channel)
            return e;
    return std::nullopt;
}

// The same bounds load() applies, so anything set() accepts is read back by the next load().
bool Calibration::set(const CalibrationEntry& entry) {
    if (!std::isfinite(entry.offset_db) || entry.offset_db < kMinOffsetDb || entry.offset_db > kMaxOffsetDb ||
        entry.channel < 0)
        return false;
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const CalibrationEntry& e) {
        return e.device == entry.device && e.channel == entry.channel;
    });
    // Insert or replace, keeping one entry per device and channel.
    if (it == m_entries.end())
        m_entries.push_back(entry);
    else
        *it = entry;
    save();
    emit changed();
    return true;
}

void Calibration::clear(const QString& device, int channel) {
    const auto before = m_entries.size();
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(),
                       [&](const CalibrationEntry& e) { return e.device == device && e.channel == channel; }),
        m_entries.end());
    // Nothing matched: no write and no changed() signal.
    if (m_entries.size() == before)
        return;
    save();
    emit changed();
}

void Calibration::set_active_input(const QString& device, std::vector<int> channels) {
    // An unchanged input sends no signal, so units and offsets are not recomputed needlessly.
    if (device == m_device && channels == m_channels)
        return;
    m_device = device;
    m_channels = std::move(channels);
    emit changed();
}

int Calibration::active_channel(int slot) const {
    // A slot past the measured channels, or a negative one, yields -1, which active() turns into
    // no calibration.
    if (slot < 0 || slot >= active_channels())
        return -1;
    return m_channels[static_cast<std::size_t>(slot)];
}

std::optional<CalibrationEntry> Calibration::active(int slot) const {
    const int channel = active_channel(slot);
    if (channel < 0)
        return std::nullopt;
    return find(m_device, channel);
}

double Calibration::offset_db(int slot) const {
    const auto entry = active(slot);
    // 0 when uncalibrated, so a dB FS level passes through unchanged.
    return entry ? entry->offset_db : 0.0;
}

QString Calibration::calibrated_unit(const QString& weighting) {
    if (weighting.isEmpty())
        return QStringLiteral("dB SPL");
    return QStringLiteral("dB(%1) SPL").arg(weighting);
}

QString Calibration::unit(int slot, const QString& weighting) const {
    return calibrated(slot) ? calibrated_unit(weighting) : QStringLiteral("dB FS");
}

QString Calibration::summary() const {
    QStringList parts;
    for (int slot = 0; slot < active_channels(); ++slot) {
        const auto entry = active(slot);
        if (!entry)
            continue;
        // The channel is shown counting from 1 (index 0 reads "channel 1") and the date in local
        // time, without the time of day.
        parts << QStringLiteral("%1, channel %2, %3")
                     .arg(entry->device)
                     .arg(entry->channel + 1)
                     .arg(entry->date.toLocalTime().date().toString(Qt::ISODate));
    }
    if (parts.isEmpty())
        return QStringLiteral("dB FS");
    return QStringLiteral("dB SPL (") + parts.join(QStringLiteral("; ")) + QStringLiteral(")");
}

double Calibration::offset_from_sensitivity(double mv_per_pa, double full_scale_vrms) {
    // A full-scale sine of full_scale_vrms volts reads -3.01 dB FS RMS (its
    // peak is 0 dB FS), and 20 µPa gives the microphone mv_per_pa * 20e-6 mV.
    const double volts_per_20upa = mv_per_pa * 1e-3 * 20e-6;
    // The meters read 0 dB FS RMS at sqrt(2) times full_scale_vrms volts RMS. For 50 mV/Pa and 1.0
    // V, 20 µPa gives 1e-6 V, and 20·log10(1.414e6) is about 123.0 dB.
    return 20.0 * std::log10(std::sqrt(2.0) * full_scale_vrms / volts_per_20upa);
}

}  // namespace veltrane::audio
