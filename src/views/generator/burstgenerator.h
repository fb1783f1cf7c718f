#pragma once

#include "views/generator/burstgeneratorsettingsviewmodel.h"
#include "views/generator/generator.h"

namespace veltrane::generators {

// One full-scale single-frame impulse at the start of every period: frame n
// is 1 when n modulo the period in frames is below 1, else 0. A period of a
// fractional number of frames puts the impulse on the first frame at or
// after each multiple of it.
// Thread contract: as Generator.
class BurstGenerator : public Generator {
public:
    explicit BurstGenerator(QObject* parent);

    QString name() const override { return QStringLiteral("Burst"); }
    const char* kind() const override { return "burst"; }
    Generator_Settings_View_Model* view_model() const override { return m_view_model; }
    Burst_Generator_Settings_View_Model* burst_view_model() const { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("BurstSettings.qml"); }
    void signal(std::int64_t first_frame, std::span<double> out) override;

private:
    Burst_Generator_Settings_View_Model* m_view_model;
};

}  // namespace veltrane::generators
