#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

class QSettings;

namespace veltrane::audio {

// One input channel's way from full scale to sound pressure: the level in
// dB re 20 µPa of a signal that reads 0 dB FS (RMS, as the meters read it).
struct CalibrationEntry {
    QString device;   // the device's name as the settings keep it
    int channel = 0;  // index in the device, from 0
    double offset_db = 0.0;
    QDateTime date;
    // How it was found, for the exports: "calibrator 94.0 dB at 1000 Hz",
    // "offset typed", "sensitivity 50.0 mV/Pa, full scale 1.000 V RMS".
    QString source;
};

// The calibrations of every device and channel the user has calibrated,
// and which of them apply to the input in use. A device that is away keeps
// its calibration. Every change is written to the settings file at once: a
// calibration is a measurement, and a crash must not lose it.
// Thread contract: GUI thread only.
class Calibration : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinOffsetDb = 0.0;
    static constexpr double kMaxOffsetDb = 200.0;

    // The program's store, on the program's settings file.
    static Calibration& instance();

    // A store on `settings_file` (an INI file), or without one when empty.
    explicit Calibration(QString settings_file = {}, QObject* parent = nullptr);

    void load();
    std::vector<CalibrationEntry> entries() const { return m_entries; }
    std::optional<CalibrationEntry> find(const QString& device, int channel) const;
    // Replaces the device's channel's calibration. Offsets outside
    // kMinOffsetDb..kMaxOffsetDb or not finite are refused (false).
    bool set(const CalibrationEntry& entry);
    void clear(const QString& device, int channel);

    // The input in use: its device and the device channel of each measured
    // channel (slot 0 the first, slot 1 the second).
    void set_active_input(const QString& device, std::vector<int> channels);
    QString active_device() const { return m_device; }
    int active_channel(int slot) const;
    int active_channels() const { return static_cast<int>(m_channels.size()); }

    // The calibration of measured channel `slot`, if any.
    std::optional<CalibrationEntry> active(int slot) const;
    bool calibrated(int slot) const { return active(slot).has_value(); }
    // What to add to a dB FS level of that channel: 0 uncalibrated.
    double offset_db(int slot) const;
    // "dB SPL", or with a weighting letter "dB(A) SPL"; "dB FS" uncalibrated.
    QString unit(int slot, const QString& weighting = {}) const;
    // A line for the indicator: "dB SPL (default, channel 1, 2026-12-18)"
    // for every calibrated measured channel, or "dB FS".
    QString summary() const;

    static QString calibrated_unit(const QString& weighting);
    // The offset of a microphone of `mv_per_pa` on an interface whose
    // full-scale sine is `full_scale_vrms` volts RMS.
    static double offset_from_sensitivity(double mv_per_pa, double full_scale_vrms);

signals:
    // A calibration or the input in use changed: units and offsets may differ.
    void changed();

private:
    void save();
    QString file() const;

    QString m_file;
    bool m_program = false;
    std::vector<CalibrationEntry> m_entries;
    QString m_device;
    std::vector<int> m_channels;
};

}  // namespace veltrane::audio
