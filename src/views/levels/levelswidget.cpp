/*
 * Turns each captured block into meter levels. Per channel, the largest sample magnitude becomes a
 * peak that falls back from block to block, and the squared samples feed an exponential RMS
 * average. Both are floored, converted to dB and written to the fast LevelData, which also drives
 * the peak-hold marker. canvasUpdate copies the fast levels into the slow read-out objects that
 * export_csv reads. A lost input resets the detector state and shows minus infinity everywhere.
 */
#include "views/levels/levelswidget.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/calibration.h"
#include "core/constants.h"
#include "core/csvwriter.h"
#include "extensions/expsmoothingconv.h"
#include "views/common/exportlevels.h"
#include "views/common/viewsettings.h"
#include "views/levels/iec.h"
#include "views/levels/levelviewmodel.h"

namespace veltrane::views {

namespace {
// Response time of the peak detector's fall-back, in seconds.
constexpr double kPeakResponseTime = 0.025;

// Below -200 dB FS nothing is measured any more (a 24-bit converter's own
// floor is near -144 dB): a detector decaying through silence would
// otherwise show readings like -360 or -2300 dB for minutes on its way down
// to the smallest subnormals. Such a level is silence, that is minus infinity.
constexpr double kFloorMeanSquare = 1e-20;  // -200 dB
constexpr double kFloorAmplitude = 1e-10;   // -200 dB

// Returns zero rather than the floor itself, so the later log10 yields -inf.
double floored(double v, double floor) {
    return v < floor ? 0.0 : v;
}
}  // namespace

Levels_Widget::Levels_Widget(QWidget* parentWindow, LevelViewModel* viewModel)
    : QObject(parentWindow),
      m_parent_window(parentWindow),
      m_view_model(viewModel),
      m_settings(new ViewSettings(QStringLiteral("Levels settings"), nullptr, this)) {
    m_settings->set_empty_text(QStringLiteral("No settings for the levels."));
    // n is the response time in samples. The smoothing kernel is cut off after 5n samples.
    const double n = response_time * SAMPLING_RATE;
    alpha = extensions::response_alpha(n);
    kernel = extensions::exp_smoothing_kernel(alpha, static_cast<std::size_t>(std::lround(5 * n)));

    // p counts display ticks in the peak response time: round(0.025 * 1000 / 25) = 1, so alpha2 is
    // the per-block constant for a one-tick response.
    const double p = std::round(kPeakResponseTime * 1000.0 / SMOOTH_DISPLAY_TIMER_PERIOD_MS);
    alpha2 = extensions::response_alpha(p);

    m_squares.reserve(FRAMES_PER_BUFFER);
}

std::string Levels_Widget::export_csv() const {
    CsvWriter csv({"channel", "rms_db", "peak_db"});
    // The offsets of calibration slots 0 and 1 are added to the dB FS read-outs; -inf stays -inf.
    const auto& calibration = audio::Calibration::instance();
    const LevelData* shown = m_view_model->level_data_slow();
    csv << 1 << shown->level_rms() + calibration.offset_db(0)
        << shown->level_max() + calibration.offset_db(0);
    csv.end_row();
    if (two_channels) {
        const LevelData* shown_2 = m_view_model->level_data_slow_2();
        csv << 2 << shown_2->level_rms() + calibration.offset_db(1)
            << shown_2->level_max() + calibration.offset_db(1);
        csv.end_row();
    }
    return csv.text();
}

docks::ExportInfo Levels_Widget::export_info() const {
    return {
        {QStringLiteral("view"), QStringLiteral("Level meters")},
        {QStringLiteral("level_reference"), level_reference(two_channels ? 2 : 1)},
        {QStringLiteral("weighting"), QStringLiteral("none")},
        {QStringLiteral("rms_averaging"), QStringLiteral("exponential, of the mean square")},
        {QStringLiteral("rms_response_time_s"), response_time},
        {QStringLiteral("peak"), QStringLiteral("highest sample magnitude, falling from block to block")},
        {QStringLiteral("peak_fall_db_per_block"), 20.0 * std::log10(1.0 - alpha2)},
        {QStringLiteral("block_frames"), FRAMES_PER_BUFFER},
        // The main window's display tick is 10 ms.
        {QStringLiteral("readout_interval_s"), LEVEL_TEXT_LABEL_STEPS * 0.01},
        {QStringLiteral("silence"), QStringLiteral("below -200 dB FS, written -inf")},
    };
}

void Levels_Widget::set_buffer(audio::AudioBuffer* buffer) {
    m_buffer = buffer;
}

void Levels_Widget::handle_new_data(const veltrane::Array2D& block) {
    // The channel count follows each block's rows. An empty block changes neither flag and is then
    // skipped.
    if (block.rows() > 1 && !two_channels) {
        two_channels = true;
        m_view_model->set_two_channels(true);
    } else if (block.rows() == 1 && two_channels) {
        two_channels = false;
        m_view_model->set_two_channels(false);
    }
    if (block.rows() == 0)
        return;

    update_channel(block.row(0), old_rms, old_max, m_view_model->level_data(),
                   m_view_model->level_data_ballistic());
    if (two_channels)
        update_channel(block.row(1), old_rms_2, old_max_2, m_view_model->level_data_2(),
                       m_view_model->level_data_ballistic_2());
}

void Levels_Widget::update_channel(std::span<const double> samples, double& rms, double& max,
                                   LevelData* level, BallisticPeak* ballistic) {
    // An empty span leaves the held peak untouched.
    if (!samples.empty()) {
        double m = 0.0;
        for (double s : samples)
            m = std::max(m, std::abs(s));
        // A louder block replaces the peak at once; otherwise the peak falls by the factor 1 -
        // alpha2 per block.
        const double decayed = max * (1.0 - alpha2);
        max = floored(m > decayed ? m : decayed, kFloorAmplitude);
    }

    // m_squares grows only beyond its reservation. Resizing it to the block keeps the smoothing
    // input exactly as long as the samples.
    m_squares.resize(samples.size());
    std::transform(samples.begin(), samples.end(), m_squares.begin(), [](double s) { return s * s; });
    rms = floored(extensions::exp_smoothed_value(kernel, alpha, m_squares, rms), kFloorMeanSquare);

    // rms is a mean square, hence 10 log10; max is an amplitude, hence 20 log10. For example, a
    // peak of 0.5 gives -6.02 dB.
    level->set_level_rms(10.0 * std::log10(rms));
    level->set_level_max(20.0 * std::log10(max));
    // The marker follows whichever level is higher, on the IEC scale. -6.02 dB maps to (-6.02 +
    // 20) * 0.025 + 0.5 = 0.85, and -inf maps to 0.
    ballistic->set_peak_iec(dB_to_IEC(std::max(level->level_max(), level->level_rms())));
}

void Levels_Widget::canvasUpdate() {
    // Nothing is refreshed while the window is hidden, and the tick count pauses as well.
    if (!m_parent_window || !m_parent_window->isVisible())
        return;
    ++i;
    // With 250 / 25 = 10 steps, the read-outs refresh on every tenth tick; the modulo then sets i
    // back to 0.
    if (i == LEVEL_TEXT_LABEL_STEPS) {
        LevelData* slow = m_view_model->level_data_slow();
        slow->set_level_rms(m_view_model->level_data()->level_rms());
        slow->set_level_max(m_view_model->level_data()->level_max());
        if (two_channels) {
            LevelData* slow2 = m_view_model->level_data_slow_2();
            slow2->set_level_rms(m_view_model->level_data_2()->level_rms());
            slow2->set_level_max(m_view_model->level_data_2()->level_max());
        }
    }
    i %= LEVEL_TEXT_LABEL_STEPS;
}

void Levels_Widget::set_input_lost(bool lost) {
    m_view_model->set_input_lost(lost);
    if (lost)
        show_no_signal();
}

void Levels_Widget::show_no_signal() {
    constexpr double kNoSignal = -std::numeric_limits<double>::infinity();
    // Zeroed detector state makes the next block start from silence instead of blending with the
    // level from before the loss.
    old_rms = old_rms_2 = old_max = old_max_2 = 0.0;
    for (LevelData* level : {m_view_model->level_data(), m_view_model->level_data_2(),
                             m_view_model->level_data_slow(), m_view_model->level_data_slow_2()}) {
        level->set_level_rms(kNoSignal);
        level->set_level_max(kNoSignal);
    }
    // Reset drops both markers to the bottom instead of letting them hold and fall.
    m_view_model->level_data_ballistic()->reset();
    m_view_model->level_data_ballistic_2()->reset();
}

QDialog* Levels_Widget::settings_dialog() const {
    return m_settings->dialog(m_parent_window);
}

void Levels_Widget::settings_called(bool) {
    m_settings->show_dialog(m_parent_window);
}

void Levels_Widget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
}

void Levels_Widget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
}

}  // namespace veltrane::views
