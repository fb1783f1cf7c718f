#pragma once

#include <QObject>

#include "views/generator/generator.h"
#include "views/generator/mailbox.h"
#include "views/generator/sweepgeneratorsettingsviewmodel.h"

namespace veltrane::generators {

// Exponential sine sweep cos(K (exp(tau / L) - 1)), tau the time since the
// cycle began modulo the period T. A changed setting becomes a pending
// parameter set, adopted by the audio thread at the next local maximum of
// the running sweep, where the new cycle starts with the value 1.
// Thread contract: as Generator. The GUI thread only publishes pending sets
// (one Mailbox exchange); the audio thread alone owns L, K, T and the cycle
// start.
class SweepGenerator : public QObject, public Generator {
    Q_OBJECT
public:
    struct Params {
        double L = 0.0;  // s
        double K = 0.0;  // rad
        double T = 0.0;  // effective period, s
    };
    // The period is made a whole number of granules, so that the phase at
    // the end of a cycle is a whole number of turns.
    static Params computeParams(double f1, double f2, double T);

    explicit SweepGenerator(QObject* parent);

    QString name() const override { return QStringLiteral("Sweep"); }
    const char* kind() const override { return "sweep"; }
    Generator_Settings_View_Model* view_model() const override { return m_view_model; }
    Sweep_Generator_Settings_View_Model* sweep_view_model() const { return m_view_model; }
    QString qml_file_name() const override { return QStringLiteral("SweepSettings.qml"); }
    void signal(std::int64_t first_frame, std::span<double> out) override;

    // Audio-thread state, for tests while no stream runs.
    const Params& params() const { return m_params; }
    bool has_pending() const { return m_hasPending; }
    // Frame at which the current cycle began.
    std::int64_t cycle_start() const { return m_cycleStart; }

public slots:
    // Publishes the settings' parameter set as the pending one.
    void updateParams();

private:
    void fill(std::int64_t first_frame, std::span<double> out) const;

    Sweep_Generator_Settings_View_Model* m_view_model;
    Mailbox<Params> m_mailbox;
    Params m_params;
    Params m_pending;
    bool m_hasPending = false;
    std::int64_t m_cycleStart = 0;
};

}  // namespace veltrane::generators
