#pragma once

#include <QString>

#include "docks/audiowidget.h"
#include "views/delay/delayestimatorviewmodel.h"
#include "views/delay/delayestimatorworker.h"

class QDialog;

namespace veltrane::views {

class ViewSettings;

// Delay and relative polarity of channel 2 against channel 1, with the
// distance sound travels in that time (at the speed of sound in air of the
// set temperature) and a confidence figure. Needs two input channels; with
// one it says so. A range the machine cannot hold is refused with a message
// in the view and the log; the range before it stays.
//
// Thread contract: GUI thread only. The GUI thread only hands the blocks to
// the worker (a copy) and reads its latest result on each display tick; the
// analysis runs on the worker's thread.
class Delay_Estimator_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    static constexpr double DEFAULT_DELAYRANGE = Delay_Analysis::DEFAULT_DELAYRANGE;
    static constexpr double DEFAULT_TEMPERATURE = 20.0;
    // Air temperatures the setting allows, degrees Celsius.
    static constexpr double kMinTemperature = -20.0;
    static constexpr double kMaxTemperature = 50.0;
    // An estimate running longer than this says so in the view.
    static constexpr double kComputingNoticeSeconds = 0.3;

    explicit Delay_Estimator_Widget(QObject* parent);
    ~Delay_Estimator_Widget() override;

    QObject* view_model() override { return m_view_model; }
    Delay_Estimator_View_Model* delay_view_model() const { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("DelayEstimator.qml"); }
    void set_buffer(audio::AudioBuffer* buffer) override { m_buffer = buffer; }

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    // delay_ms,distance_m,polarity,confidence_percent: one row of the latest
    // estimate, the polarity as the view says it. Before the first estimate,
    // and while the input has one channel, the row's cells are empty.
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    double delayrange() const { return m_delayrange_s; }
    double temperature() const { return m_temperature_c; }
    // Metres per second at the set temperature.
    double speed_of_sound() const;
    bool two_channels() const { return m_two_channels; }
    // The delay range, applied once editing ends (each new range restarts the
    // analysis, so typing "600" must not pass through 6 and 60 first), and the
    // air temperature that sets the speed of sound for the distance.
    ViewSettings& settings() const { return *m_settings; }
    QDialog* settings_dialog() const;
    Delay_Estimator_Worker& worker() { return m_worker; }

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;
    // Seconds, held within 0.1 ... 1000; the next analysis windows use it.
    void set_delayrange(double delay_s);
    // Degrees Celsius, held within kMinTemperature ... kMaxTemperature; NaN
    // is ignored. Distances use it from the next display tick on.
    void set_temperature(double celsius);

private:
    static QString polarity_text(const Delay_Result& result);
    // Takes in a range the worker refused: says so once in the log and, while
    // it is the range last asked for, in the view, and puts the setting back
    // to the range in effect.
    void take_failure(const Delay_Estimator_Worker::Snapshot& snap);

    audio::AudioBuffer* m_buffer = nullptr;
    Delay_Estimator_View_Model* m_view_model;
    ViewSettings* m_settings;  // a child
    Delay_Estimator_Worker m_worker;
    double m_delayrange_s = DEFAULT_DELAYRANGE;
    double m_temperature_c = DEFAULT_TEMPERATURE;
    bool m_two_channels = false;
    std::uint64_t m_failures_seen = 0;
    QString m_failure_text;
};

}  // namespace veltrane::views
