#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "docks/audiowidget.h"
#include "views/slm/soundlevelanalysis.h"
#include "views/slm/soundlevelmeterviewmodel.h"

class QAction;
class QDialog;

namespace veltrane::plotting {
class Curve;
}

namespace veltrane::views {

class MeasurementLog;
class ViewSettings;

// The sound level meter: per input channel a main read-out and a table of
// the other chosen quantities (time-weighted levels, their maximum and
// minimum, peaks, Leq since reset and over an interval, LAE, statistical
// levels), the elapsed time, an overload warning held until a reset, a strip
// of LAF and the running LAeq over the last minutes, and a log of one row
// per interval. Levels are in dB FS until a calibration sets the analysis'
// offset. Paused time is not measured.
// Thread contract: GUI thread only.
class SoundLevelMeterWidget : public docks::AudioWidget {
    Q_OBJECT
public:
    // What can be read out, in the order of the dialog's rows.
    enum Quantity {
        LAF,
        LAS,
        LAI,
        LCF,
        LZF,
        LAFmax,
        LAFmin,
        LCpeak,
        LAeq,
        LCeq,
        LZeq,
        LAeqInterval,
        LAE,
        L1,
        L10,
        L50,
        L90,
        L95,
        kQuantities
    };
    static constexpr int kDefaultStripMinutes = 10;
    static constexpr int kMaxStripMinutes = 60;
    // One strip value per 100 ms of measured sound.
    static constexpr std::int64_t kStripStepFrames = SoundLevelAnalysis::kSlotFrames;
    static constexpr double kStripLowDb = -100.0;
    static constexpr double kStripHighDb = 0.0;

    explicit SoundLevelMeterWidget(QObject* parent);
    ~SoundLevelMeterWidget() override;

    QObject* view_model() override { return m_view_model; }
    SoundLevelMeterViewModel* meter_data() const { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("SoundLevelMeter.qml"); }
    void set_buffer(audio::AudioBuffer* buffer) override;

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    // quantity,channel,value,unit: every quantity of every measured channel
    // as it stands; one without a value yet reads -inf.
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    // Reset, then "Log to file" (checkable) and "Log folder...".
    QList<QAction*> actions() const override;

    void pause() override { m_paused = true; }
    void restart() override { m_paused = false; }
    void cleanup() override;

    ViewSettings& settings() const { return *m_settings; }
    QDialog* settings_dialog() const;
    const SoundLevelAnalysis& analysis() const { return m_analysis; }

    // A quantity's name as acousticians write it ("LAeq,1min" for the
    // interval's), and as a CSV column or export row has it ("LAeq_1min").
    QString quantity_name(int quantity) const;
    QString quantity_id(int quantity) const;
    // The unit of every level: "dB FS" until a calibration.
    QString level_unit() const;
    // The main quantity, then the table's, each once: what the view shows
    // and a log records.
    std::vector<int> chosen_quantities() const;
    // The strip's LAF values of a channel, oldest first (the newest
    // kMaxStripMinutes).
    std::vector<double> strip_laf(int channel) const;

    QString log_folder() const;
    void set_log_folder(const QString& folder);
    // Starts or stops the log; false when it could not start.
    bool set_logging(bool on);
    bool logging() const;
    QString log_file() const;

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;
    // Starts what is measured since reset anew, the overload latch and the
    // strip with it.
    void reset();

private:
    void restart_strip();
    void refresh();
    void update_strip();
    void update_axes();
    // Offsets, axis labels and units from the calibration of the input.
    void apply_calibration();
    void write_log_row(const SoundLevelReading& reading);

    SoundLevelMeterViewModel* m_view_model;  // a child
    // LAF and LAeq of channel 1, then of channel 2.
    std::array<plotting::Curve*, 4> m_curves{};
    ViewSettings* m_settings;  // a child
    QAction* m_reset_action;
    QAction* m_calibrate_action;
    MeasurementLog* m_log;  // a child
    SoundLevelAnalysis m_analysis;
    bool m_paused = false;
    bool m_stale = true;
    bool m_strip_stale = true;

    // Rings of the newest strip values, [channel][LAF, LAeq]: m_strip_count
    // written in all; m_strip_frames measured since the strip started.
    std::array<std::array<std::vector<double>, 2>, 2> m_strip;
    std::int64_t m_strip_count = 0;
    std::int64_t m_strip_frames = 0;
    std::vector<double> m_x;
    std::vector<double> m_y;

    std::vector<int> m_log_quantities;
    int m_log_channels = 1;
};

}  // namespace veltrane::views
