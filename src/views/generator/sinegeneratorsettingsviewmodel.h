#pragma once

#include <atomic>

#include "views/generator/generatorsettingsviewmodel.h"

namespace veltrane::generators {

// The sine's frequency. The audio thread reads it whole at every block.
class Sine_Generator_Settings_View_Model : public Generator_Settings_View_Model {
    Q_OBJECT
    Q_PROPERTY(double frequency READ frequency WRITE setFrequency NOTIFY frequency_changed)
    Q_PROPERTY(double minimumFrequency READ minimumFrequency CONSTANT)
    Q_PROPERTY(double maximumFrequency READ maximumFrequency CONSTANT)
public:
    static constexpr double DEFAULT_SINE_FREQUENCY = 440.0;
    // Up to the Nyquist frequency.
    static constexpr double kMinFrequency = 1.0;
    static constexpr double kMaxFrequency = 24000.0;

    using Generator_Settings_View_Model::Generator_Settings_View_Model;

    double frequency() const { return m_frequency.load(std::memory_order_relaxed); }
    // A value outside kMinFrequency ... kMaxFrequency (or NaN) is ignored.
    void setFrequency(double frequency);
    double minimumFrequency() const { return kMinFrequency; }
    double maximumFrequency() const { return kMaxFrequency; }

    std::vector<Parameter> parameters() const override { return {{"frequency_hz", frequency()}}; }

signals:
    void frequency_changed(double frequency);

private:
    std::atomic<double> m_frequency{DEFAULT_SINE_FREQUENCY};
};

}  // namespace veltrane::generators
