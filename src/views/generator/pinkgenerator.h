#pragma once

#include "views/generator/generator.h"
#include "views/generator/generatorsettingsviewmodel.h"
#include "views/generator/normalsource.h"

namespace veltrane::generators {

// Pink noise from 13 rows of held random values: row m (1, 2, 4, ... 4096)
// holds each draw for m frames, the rows are summed and divided by 13. Every
// block starts all rows afresh.
// Thread contract: as Generator; the random source belongs to the audio thread.
class PinkGenerator : public Generator {
public:
    static constexpr int kRows = 13;

    explicit PinkGenerator(QObject* parent);

    QString name() const override { return QStringLiteral("Pink noise"); }
    const char* kind() const override { return "pink_noise"; }
    Generator_Settings_View_Model* view_model() const override { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("PinkSettings.qml"); }
    void signal(std::int64_t first_frame, std::span<double> out) override;

    // One block of pink noise of out.size() frames (none for an empty span).
    static void pinknoise(NormalSource& random, std::span<double> out);

private:
    Pink_Generator_Settings_View_Model* m_view_model;
    NormalSource m_random;
};

}  // namespace veltrane::generators
