#pragma once

#include <QString>
#include <vector>

#include "audio/ringbuffer.h"
#include "docks/audiowidget.h"
#include "plotting/coordinatetransform.h"
#include "views/pitch/pitchtracker.h"
#include "views/pitch/pitchtrackerdata.h"

class QDialog;

namespace veltrane::plotting {
class Curve;
}

namespace veltrane::views {

class ViewSettings;

// Pitch of the first channel about twelve times a second, drawn over the
// last `duration` seconds on an octave axis, with the latest pitch and its
// note as read-out texts.
// Thread contract: GUI thread only.
class PitchTrackerWidget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr int DEFAULT_MIN_FREQ = 80;
    static constexpr int DEFAULT_MAX_FREQ = 1000;
    static constexpr int DEFAULT_DURATION = 30;

    explicit PitchTrackerWidget(QObject* parent);
    ~PitchTrackerWidget() override;

    QObject* view_model() override { return m_view_model; }
    PitchTracker_Data* pitch_data() const { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("PitchView.qml"); }
    void set_buffer(audio::AudioBuffer* buffer) override;

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    // time_s,pitch_hz: the estimates of the shown duration, oldest first, in
    // seconds before the newest (whose row reads 0); the pitch empty where a
    // frame gave none. Time before the first analysed frame has no rows.
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    PitchTracker& tracker() { return m_tracker; }
    plotting::Curve* curve() const { return m_curve; }
    // Displayed frequency range, time span and detection threshold; every
    // change applies at once.
    ViewSettings& settings() const { return *m_settings; }
    QDialog* settings_dialog() const;
    int min_freq() const { return m_min_freq; }
    int max_freq() const { return m_max_freq; }
    int duration() const { return m_duration; }

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override {}
    void settings_called(bool checked) override;
    void set_min_freq(int freq);
    void set_max_freq(int freq);
    void set_duration(int seconds);
    void set_min_db(double min_db);

private:
    void set_frequency_range();
    void update_curve();

    audio::AudioBuffer* m_buffer = nullptr;
    PitchTracker_Data* m_view_model;  // a child: lives as long as the widget
    plotting::Curve* m_curve;
    int m_min_freq = DEFAULT_MIN_FREQ;
    int m_max_freq = DEFAULT_MAX_FREQ;
    int m_duration = DEFAULT_DURATION;
    plotting::CoordinateTransform m_vertical_transform;
    // Read until set_buffer hands over the shared history.
    audio::RingBuffer m_placeholder;
    PitchTracker m_tracker;
    ViewSettings* m_settings;  // a child

    // Horizontal fractions for the current point count.
    std::vector<double> m_x;
};

}  // namespace veltrane::views
