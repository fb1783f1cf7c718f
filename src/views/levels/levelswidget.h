#pragma once

#include <QObject>
#include <QPointer>
#include <span>
#include <string>
#include <vector>

#include "core/array2d.h"
#include "core/settingsstore.h"
#include "docks/audiowidget.h"

class QDialog;
class QWidget;

namespace veltrane::audio {
class AudioBuffer;
}

namespace veltrane::views {

class LevelViewModel;
class LevelData;
class BallisticPeak;
class ViewSettings;

// The level meters' controller: turns every captured block into peak and RMS
// levels of the first two channels and writes them into the view model; on
// display ticks it refreshes the slowly updated copies the numeric read-outs
// show. Created once by the main window, which feeds it blocks and ticks.
// Thread contract: GUI thread only.
class Levels_Widget : public QObject {
    Q_OBJECT
public:
    // Ticks of the meters' own smoothing clock, in milliseconds.
    static constexpr int SMOOTH_DISPLAY_TIMER_PERIOD_MS = 25;
    static constexpr int LEVEL_TEXT_LABEL_PERIOD_MS = 250;
    // Display ticks between refreshes of the numeric read-outs.
    static constexpr int LEVEL_TEXT_LABEL_STEPS = LEVEL_TEXT_LABEL_PERIOD_MS / SMOOTH_DISPLAY_TIMER_PERIOD_MS;

    // `parentWindow` becomes the QObject parent and the settings dialog's parent.
    Levels_Widget(QWidget* parentWindow, LevelViewModel* viewModel);

    // Kept for symmetry with the dock widgets; the meters never read history.
    void set_buffer(audio::AudioBuffer* buffer);

    void saveState(SettingsStore& settings);
    void restoreState(const SettingsStore& settings);

    // The meters have nothing to set: the dialog says so, and nothing is
    // stored or read.
    ViewSettings& settings() const { return *m_settings; }
    QDialog* settings_dialog() const;

    // RMS response time in seconds and the smoothing constants derived from it.
    const double response_time = 0.3;
    double alpha = 0.0;
    std::vector<double> kernel;
    // Per-block fall-back constant of the peak detector.
    double alpha2 = 0.0;

    // Detector state per channel: smoothed mean square and held linear peak.
    double old_rms = 1e-30;
    double old_rms_2 = 1e-30;
    double old_max = 1e-30;
    double old_max_2 = 1e-30;

    bool two_channels = false;
    // Display ticks since the last read-out refresh.
    int i = 0;

    // channel,rms_db,peak_db: the read-outs as shown (refreshed every
    // LEVEL_TEXT_LABEL_STEPS display ticks), one row per channel.
    std::string export_csv() const;
    docks::ExportInfo export_info() const;

public slots:
    void handle_new_data(const veltrane::Array2D& block);
    void canvasUpdate();
    void settings_called(bool checked);
    // While the input is lost every meter and read-out shows no signal
    // (minus infinity) instead of the last level; the next block resumes.
    void set_input_lost(bool lost);

private:
    void update_channel(std::span<const double> samples, double& rms, double& max, LevelData* level,
                        BallisticPeak* ballistic);
    void show_no_signal();

    QPointer<QWidget> m_parent_window;
    LevelViewModel* m_view_model;
    audio::AudioBuffer* m_buffer = nullptr;
    ViewSettings* m_settings;  // a child
    // Squares of one channel's block; grows to the largest block seen.
    std::vector<double> m_squares;
};

}  // namespace veltrane::views
