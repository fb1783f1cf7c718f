#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "docks/audiowidget.h"
#include "views/loudness/loudnessanalysis.h"
#include "views/loudness/loudnessviewmodel.h"

class QAction;
class QDialog;

namespace veltrane::plotting {
class Curve;
}

namespace veltrane::views {

class MeasurementLog;
class ViewSettings;

// Loudness against a target (ITU-R BS.1770, EBU R128): momentary, short-term
// and integrated loudness, loudness range and true peak read out and coloured
// against the target's tolerance, a bar meter of the momentary loudness, a
// history strip of the short-term loudness, and a log of one row per
// interval. A reset, a change of channel mode or of the input's channel
// count restarts the measurement with a note in the view. Paused time is not
// measured.
// Thread contract: GUI thread only.
class LoudnessWidget : public docks::AudioWidget {
    Q_OBJECT
public:
    enum Preset { EbuR128, AtscA85, Streaming, Custom };
    enum Scale { Absolute, Relative };
    enum ScaleRange { Ebu9, Ebu18 };
    static constexpr int kDefaultHistoryMinutes = 10;
    static constexpr int kMaxHistoryMinutes = 60;
    // One history value per half second of programme.
    static constexpr std::int64_t kHistoryStepFrames = LoudnessAnalysis::kSampleRate / 2;

    explicit LoudnessWidget(QObject* parent);
    ~LoudnessWidget() override;

    QObject* view_model() override { return m_view_model; }
    LoudnessViewModel* loudness_data() const { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("Loudness.qml"); }
    void set_buffer(audio::AudioBuffer* buffer) override;

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    // quantity,value,unit: the read-outs and the peaks per channel as they
    // stand; a quantity without a value yet reads -inf.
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
    const LoudnessAnalysis& analysis() const { return m_analysis; }
    // The target and limits of the chosen preset (or the custom ones).
    double target() const;
    double max_true_peak() const;
    double tolerance() const;
    QString preset_name() const;
    bool true_peak_latched() const { return m_true_peak_latched; }
    // Short-term loudness values of the history strip, oldest first.
    std::vector<double> history() const;

    QString log_folder() const;
    void set_log_folder(const QString& folder);
    // Starts or stops the loudness log; false when it could not start.
    bool set_logging(bool on);
    bool logging() const;

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;
    // Forgets everything measured; the next block starts the programme.
    void reset();

private:
    // Shows the note when `note` or when anything was measured.
    void restart_measurement(const QString& why, bool note);
    void refresh();
    void update_history_curve();
    void update_axes();
    void write_log_row(const LoudnessReading& reading);
    // The shown value of a loudness: as is, or relative to the target.
    double shown(double lufs) const;
    std::pair<double, double> bar_range() const;

    LoudnessViewModel* m_view_model;  // a child
    plotting::Curve* m_history_curve;
    plotting::Curve* m_target_curve;
    ViewSettings* m_settings;  // a child
    QAction* m_reset_action;
    MeasurementLog* m_log;  // a child
    LoudnessAnalysis m_analysis;
    LoudnessReading m_reading;
    bool m_paused = false;
    bool m_true_peak_latched = false;
    bool m_stale = true;
    bool m_history_stale = true;
    // Frames fed since the measurement started, and where the next history
    // value falls.
    std::int64_t m_frames = 0;
    std::int64_t m_next_history = kHistoryStepFrames;
    // A ring of the newest history values: m_history_count written in all.
    std::vector<double> m_history;
    std::int64_t m_history_count = 0;
    std::vector<double> m_x;
    std::vector<double> m_y;
};

}  // namespace veltrane::views
