#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "core/settingsstore.h"
#include "plotting/coordinatetransform.h"
#include "plotting/storedtrace.h"
#include "views/transfer/transferanalysis.h"
#include "views/transfer/transferfunctionviewmodel.h"

namespace veltrane::plotting {
class Curve;
}

namespace veltrane::views {

// Turns the transfer function's results into what TransferFunction.qml
// draws: magnitude, phase and coherence over a logarithmic frequency axis
// of 20 Hz ... 20 kHz, each as a line through the bins. Points whose
// coherence is below the threshold are left out of the live magnitude and
// phase lines; with dimmed blanking a faint line through every point shows
// beneath them. A wrapped phase breaks where it wraps instead of crossing the
// plot. One trace can be stored to compare against (magnitude, phase and
// coherence, as plotting::StoredTrace): it is drawn where it was coherent.
// Thread contract: GUI thread only.
class TransferFunctionPlotWidget : public QObject {
    Q_OBJECT
public:
    enum class Blanking { Dimmed, Hidden };

    static constexpr double kMinFrequency = 20.0;
    static constexpr double kMaxFrequency = 20000.0;
    // What a missing value (no reference power in a bin) is stored as.
    static constexpr double kStoredNoLevel = -300.0;

    explicit TransferFunctionPlotWidget(QObject* parent);
    ~TransferFunctionPlotWidget() override;

    QString qml_file_name() const { return QStringLiteral("TransferFunction.qml"); }
    TransferFunctionViewModel* view_model() const { return m_view_model; }

    // Either order.
    void set_magnitude_range(double lo, double hi);
    void set_threshold(double coherence);
    void set_blanking(Blanking blanking);
    // An unwrapped phase gets an axis that follows it (whole quarter turns).
    void set_unwrapped(bool unwrapped);

    // The result as drawn; ignored while paused.
    void set_data(const TransferAnalysis::Result& result);
    void pause() { m_paused = true; }
    void restart() { m_paused = false; }
    bool paused() const { return m_paused; }
    std::size_t shown_bins() const { return m_frequency.size(); }

    // The trace on screen becomes the stored one, measured at `fft_size`;
    // nothing happens before anything was shown.
    void store(int fft_size);
    // A trace of one value per bin of `frequency_hz` (all four equally long).
    void set_stored(const std::vector<double>& frequency_hz, const std::vector<double>& magnitude_db,
                    const std::vector<double>& phase_deg, const std::vector<double>& coherence, int fft_size);
    // With a note in the view when a trace was stored.
    void clear_stored(const QString& note = {});
    bool has_stored() const { return !m_stored_magnitude.empty(); }
    const plotting::StoredTrace& stored_magnitude() const { return m_stored_magnitude; }
    const plotting::StoredTrace& stored_phase() const { return m_stored_phase; }
    const plotting::StoredTrace& stored_coherence() const { return m_stored_coherence; }
    // The stored trace under its own keys, and back: a restore takes it only
    // when it belongs to `fft_size` and is whole (one value per bin).
    void save_stored(SettingsStore& settings) const;
    void restore_stored(const SettingsStore& settings, const std::vector<double>& frequency_hz, int fft_size);

    // frequency_hz,magnitude_db,phase_deg,coherence: one row per bin from DC,
    // as drawn (empty fields where the reference has no power), then
    // stored_magnitude_db,stored_phase_deg,stored_coherence while a trace is
    // stored.
    std::string export_csv() const;
    // "1.0 kHz (B5)  +5.9 dB  -12.3°  coherence 0.98" at the bin nearest to
    // a fraction of the width; empty before data.
    QString readout(double fraction) const;

    plotting::Curve* magnitude_curve() const { return m_magnitude_curve; }
    plotting::Curve* magnitude_dim_curve() const { return m_magnitude_dim; }
    plotting::Curve* phase_curve() const { return m_phase_curve; }
    plotting::Curve* phase_dim_curve() const { return m_phase_dim; }
    plotting::Curve* coherence_curve() const { return m_coherence_curve; }
    plotting::Curve* stored_magnitude_curve() const { return m_stored_magnitude_curve; }
    plotting::Curve* stored_phase_curve() const { return m_stored_phase_curve; }
    const plotting::CoordinateTransform& phase_transform() const { return m_vphase; }

private:
    void redraw();
    void redraw_stored();
    void update_phase_range();
    // The line of `values` over the shown bins: left out where `keep` is
    // false (or the value is not a number), broken at wraps of a wrapped phase.
    struct Bins {
        const std::vector<double>& x;  // fractions of the width
        std::size_t first;
        std::size_t end;
    };
    void build(Bins bins, const std::vector<double>& values, const std::vector<double>& coherence,
               double threshold, bool wraps, const plotting::CoordinateTransform& vertical,
               plotting::Curve* curve);
    // The x fractions of `frequency_hz` and the bins from the last below the
    // axis to the first above it.
    void place(const std::vector<double>& frequency_hz, std::vector<double>& x, std::size_t& first,
               std::size_t& end) const;

    TransferFunctionViewModel* m_view_model;  // a child
    plotting::CoordinateTransform m_horizontal;
    plotting::CoordinateTransform m_vmagnitude;
    plotting::CoordinateTransform m_vphase;
    plotting::CoordinateTransform m_vcoherence;
    plotting::Curve* m_magnitude_curve;  // the models' children
    plotting::Curve* m_magnitude_dim;
    plotting::Curve* m_stored_magnitude_curve;
    plotting::Curve* m_phase_curve;
    plotting::Curve* m_phase_dim;
    plotting::Curve* m_stored_phase_curve;
    plotting::Curve* m_coherence_curve;
    plotting::Curve* m_stored_coherence_curve;

    double m_threshold = 0.5;
    Blanking m_blanking = Blanking::Dimmed;
    bool m_unwrapped = false;
    bool m_paused = false;

    // The result as shown.
    std::vector<double> m_frequency;
    std::vector<double> m_magnitude;
    std::vector<double> m_phase;
    std::vector<double> m_coherence;
    // The bins' x fractions, and the range of bins drawn.
    std::vector<double> m_x;
    std::size_t m_first = 0;
    std::size_t m_end = 0;

    plotting::StoredTrace m_stored_magnitude;
    plotting::StoredTrace m_stored_phase;
    plotting::StoredTrace m_stored_coherence;
    std::vector<double> m_stored_frequency;
    std::vector<double> m_stored_x;
    std::size_t m_stored_first = 0;
    std::size_t m_stored_end = 0;

    // build()'s scratch.
    std::vector<double> m_px;
    std::vector<double> m_py;
    std::vector<double> m_screen;
};

}  // namespace veltrane::views
