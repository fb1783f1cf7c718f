#pragma once

#include "views/generator/generator.h"
#include "views/generator/generatorsettingsviewmodel.h"
#include "views/generator/normalsource.h"

namespace veltrane::generators {

// Independent standard normal values: about a third of them lie outside
// -1 ... 1 and are limited by the output.
// Thread contract: as Generator; the random source belongs to the audio thread.
class WhiteGenerator : public Generator {
public:
    explicit WhiteGenerator(QObject* parent);

    QString name() const override { return QStringLiteral("White noise"); }
    const char* kind() const override { return "white_noise"; }
    Generator_Settings_View_Model* view_model() const override { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("WhiteSettings.qml"); }
    void signal(std::int64_t first_frame, std::span<double> out) override;

private:
    White_Generator_Settings_View_Model* m_view_model;
    NormalSource m_random;
};

}  // namespace veltrane::generators
