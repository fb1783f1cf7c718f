#pragma once

#include "views/generator/generator.h"
#include "views/generator/sinegeneratorsettingsviewmodel.h"

namespace veltrane::generators {

// sin(2 pi t f + offset). When the frequency changes, the audio thread moves
// the phase offset so that the phase at the last frame it generated is the
// same under both frequencies: the pitch changes without a jump.
// Thread contract: as Generator; offset and lastt belong to the audio thread.
class SineGenerator : public Generator {
public:
    explicit SineGenerator(QObject* parent);

    QString name() const override { return QStringLiteral("Sine"); }
    const char* kind() const override { return "sine"; }
    Generator_Settings_View_Model* view_model() const override { return m_view_model; }
    Sine_Generator_Settings_View_Model* sine_view_model() const { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("SineSettings.qml"); }
    void signal(std::int64_t first_frame, std::span<double> out) override;

    // Phase offset in radians, in [0, 2 pi), and the time of the last frame
    // generated (seconds).
    double offset() const { return m_offset; }
    double lastt() const { return m_lastt; }

private:
    Sine_Generator_Settings_View_Model* m_view_model;
    double m_frequency;
    double m_offset = 0.0;
    double m_lastt = 0.0;
};

}  // namespace veltrane::generators
