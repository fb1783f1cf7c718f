#pragma once

#include "views/generator/generatorsettingsviewmodel.h"

namespace veltrane::generators {

// Start and stop frequency and period of the exponential sweep. The sweep
// generator turns them into a parameter set on the GUI thread; nothing here
// is read by the audio thread.
class Sweep_Generator_Settings_View_Model : public Generator_Settings_View_Model {
    Q_OBJECT
    Q_PROPERTY(
        double start_frequency READ start_frequency WRITE setStart_frequency NOTIFY start_frequency_changed)
    Q_PROPERTY(
        double stop_frequency READ stop_frequency WRITE setStop_frequency NOTIFY stop_frequency_changed)
    Q_PROPERTY(double period READ period WRITE setPeriod NOTIFY period_changed)
    Q_PROPERTY(double minimumFrequency READ minimumFrequency CONSTANT)
    Q_PROPERTY(double maximumFrequency READ maximumFrequency CONSTANT)
    Q_PROPERTY(double minimumPeriod READ minimumPeriod CONSTANT)
    Q_PROPERTY(double maximumPeriod READ maximumPeriod CONSTANT)
public:
    static constexpr double DEFAULT_SWEEP_STARTFREQUENCY = 20.0;
    static constexpr double DEFAULT_SWEEP_STOPFREQUENCY = 22000.0;
    static constexpr double DEFAULT_SWEEP_PERIOD_S = 1.0;
    static constexpr double kMinFrequency = 1.0;
    static constexpr double kMaxFrequency = 24000.0;
    static constexpr double kMinPeriod = 0.01;
    static constexpr double kMaxPeriod = 600.0;

    using Generator_Settings_View_Model::Generator_Settings_View_Model;

    double start_frequency() const { return m_start; }
    double stop_frequency() const { return m_stop; }
    double period() const { return m_period; }
    // Each ignores a value outside its range, NaN, and a start equal to the
    // stop (the sweep would be undefined).
    void setStart_frequency(double frequency);
    void setStop_frequency(double frequency);
    void setPeriod(double period);
    // Both at once, so a pair that swaps them can be set; ignored unless both
    // are in range and differ.
    void setFrequencies(double start, double stop);
    double minimumFrequency() const { return kMinFrequency; }
    double maximumFrequency() const { return kMaxFrequency; }
    double minimumPeriod() const { return kMinPeriod; }
    double maximumPeriod() const { return kMaxPeriod; }

    std::vector<Parameter> parameters() const override {
        return {{"start_frequency_hz", m_start}, {"stop_frequency_hz", m_stop}, {"period_s", m_period}};
    }

signals:
    void start_frequency_changed(double frequency);
    void stop_frequency_changed(double frequency);
    void period_changed(double period);

private:
    static bool valid_frequency(double f) { return f >= kMinFrequency && f <= kMaxFrequency; }
    void set_frequencies(double start, double stop);

    double m_start = DEFAULT_SWEEP_STARTFREQUENCY;
    double m_stop = DEFAULT_SWEEP_STOPFREQUENCY;
    double m_period = DEFAULT_SWEEP_PERIOD_S;
};

}  // namespace veltrane::generators
