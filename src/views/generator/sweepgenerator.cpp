/*
 * Turns the settings into a parameter set and hands changed sets from the GUI thread to the audio
 * thread through the mailbox. The constructor sets the first set directly. signal() takes the
 * latest published set, fills the block with the running set, then refills from the first local
 * maximum with the new one.
 */
#include "views/generator/sweepgenerator.h"

#include <cmath>
#include <numbers>

#include "core/constants.h"

namespace veltrane::generators {

SweepGenerator::Params SweepGenerator::computeParams(double f1, double f2, double T) {
    const double ratio = f2 / f1;
    // The phase at tau = T is 2 pi f1 T (ratio - 1) / ln ratio, a whole number of turns exactly
    // when T is a multiple of this. For 20 to 22000 Hz that is about 0.3186 ms, so a 1 s period
    // becomes 3139 granules, about 1.0001 s.
    const double granule = std::log(ratio) / (f1 * (ratio - 1.0));
    if (T >= granule)
        T = std::nearbyint(T / granule) * granule;  // halves to even
    else
        T = std::ceil(T / granule) * granule;
    const double w1 = 2.0 * std::numbers::pi * f1;
    const double w2 = 2.0 * std::numbers::pi * f2;
    const double lnw = std::log(w2 / w1);
    return {T / lnw, w1 * T / lnw, T};
}

SweepGenerator::SweepGenerator(QObject* parent)
    : m_view_model(new Sweep_Generator_Settings_View_Model(parent)) {
    m_params = computeParams(m_view_model->start_frequency(), m_view_model->stop_frequency(),
                             m_view_model->period());
    connect(m_view_model, &Sweep_Generator_Settings_View_Model::start_frequency_changed, this,
            &SweepGenerator::updateParams);
    connect(m_view_model, &Sweep_Generator_Settings_View_Model::stop_frequency_changed, this,
            &SweepGenerator::updateParams);
    connect(m_view_model, &Sweep_Generator_Settings_View_Model::period_changed, this,
            &SweepGenerator::updateParams);
}

void SweepGenerator::updateParams() {
    m_mailbox.publish(computeParams(m_view_model->start_frequency(), m_view_model->stop_frequency(),
                                    m_view_model->period()));
}

void SweepGenerator::fill(std::int64_t first_frame, std::span<double> out) const {
    constexpr double dt = 1.0 / SAMPLING_RATE;
    const auto [L, K, T] = m_params;
    // tau runs on by dt per frame and wraps at T; exp(tau / L) follows by one
    // multiplication per frame, recomputed exactly at every wrap.
    double tau = std::fmod(static_cast<double>(first_frame - m_cycleStart) * dt, T);
    double growth = std::exp(tau / L);
    const double step = std::exp(dt / L);
    for (std::size_t n = 0; n < out.size(); ++n) {
        // At tau 0 this is cos 0 = 1, and the whole number of turns at T makes each wrap
        // continuous.
        out[n] = std::cos(K * (growth - 1.0));
        tau += dt;
        if (tau >= T) {
            tau -= T;
            growth = std::exp(tau / L);
        } else {
            growth *= step;
        }
    }
}

void SweepGenerator::signal(std::int64_t first_frame, std::span<double> out) {
    Params fresh;
    if (m_mailbox.take(fresh)) {
        m_pending = fresh;
        m_hasPending = true;
    }
    fill(first_frame, out);
    if (!m_hasPending)
        return;
    // The new cycle starts next to a maximum of the old one, where both are
    // near 1: no jump.
    for (std::size_t j = 1; j + 1 < out.size(); ++j) {
        if (out[j] > out[j - 1] && out[j + 1] < out[j]) {
            m_params = m_pending;
            m_hasPending = false;
            m_cycleStart = first_frame + static_cast<std::int64_t>(j);
            // Restarts tau at 0, so out[j] becomes 1.
            fill(m_cycleStart, out.subspan(j));
            return;
        }
    }
}

}  // namespace veltrane::generators
