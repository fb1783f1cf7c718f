#pragma once

#include <atomic>

#include "views/generator/generatorsettingsviewmodel.h"

namespace veltrane::generators {

// The burst's period. The audio thread reads it whole at every block.
class Burst_Generator_Settings_View_Model : public Generator_Settings_View_Model {
    Q_OBJECT
    Q_PROPERTY(double period READ period WRITE setPeriod NOTIFY period_changed)
    Q_PROPERTY(double minimumPeriod READ minimumPeriod CONSTANT)
    Q_PROPERTY(double maximumPeriod READ maximumPeriod CONSTANT)
public:
    static constexpr double DEFAULT_BURST_PERIOD_S = 1.0;
    static constexpr double kMinPeriod = 0.001;
    static constexpr double kMaxPeriod = 600.0;

    using Generator_Settings_View_Model::Generator_Settings_View_Model;

    double period() const { return m_period.load(std::memory_order_relaxed); }
    // A value outside kMinPeriod ... kMaxPeriod (or NaN) is ignored.
    void setPeriod(double period);
    double minimumPeriod() const { return kMinPeriod; }
    double maximumPeriod() const { return kMaxPeriod; }

    std::vector<Parameter> parameters() const override { return {{"period_s", period()}}; }

signals:
    void period_changed(double period);

private:
    std::atomic<double> m_period{DEFAULT_BURST_PERIOD_S};
};

}  // namespace veltrane::generators
