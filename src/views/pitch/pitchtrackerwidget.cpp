/*
 * Hosts a PitchTracker fed from the dock's audio buffer and draws its estimate history as a single
 * curve, on an octave-scaled frequency axis over the last m_duration seconds. Each incoming block
 * triggers update(), and only when new frames were analysed does the widget redraw the curve and
 * publish the latest estimate to the view model. The frequency bounds, duration and threshold are
 * declared in ViewSettings, whose apply callbacks call the setters. The setters keep the axis
 * range, the coordinate transform and the curve in step. Until set_buffer supplies a buffer, the
 * tracker reads the widget's own placeholder ring buffer.
 */
#include "views/pitch/pitchtrackerwidget.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "core/csvwriter.h"
#include "plotting/curve.h"
#include "plotting/frequencyformat.h"
#include "scales/linearscale.h"
#include "scales/octavescale.h"
#include "views/common/viewsettings.h"

namespace veltrane::views {

PitchTrackerWidget::PitchTrackerWidget(QObject* parent)
    : docks::AudioWidget(parent),
      m_view_model(new PitchTracker_Data(this)),
      m_curve(new plotting::Curve(m_view_model)),
      m_vertical_transform(DEFAULT_MIN_FREQ, DEFAULT_MAX_FREQ, 1.0, 0.0, 0.0),
      m_tracker(&m_placeholder) {
    m_vertical_transform.setScale(scales::Octave);

    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setName(QStringLiteral("Frequency (Hz)"));
    vertical->setTrackerFormatter(plotting::format_frequency);
    vertical->setShowMinorGridLines(true);
    vertical->setScale(scales::Octave);

    plotting::Axis* horizontal = m_view_model->horizontal_axis();
    horizontal->setName(QStringLiteral("Time (sec)"));
    horizontal->setScale(scales::Linear);
    horizontal->setTrackerFormatter([](double v) { return QString::asprintf("%#.3g sec", v); });

    m_curve->setName(QStringLiteral("Ch1"));
    m_view_model->add_plot_item(m_curve);

    const QString hz = QStringLiteral(" Hz");
    constexpr int kMaxFreq = SAMPLING_RATE / 2;
    m_settings = new ViewSettings(QStringLiteral("Pitch Tracker Settings"), nullptr, this);
    // Each apply callback goes through the same setters as the slots, so edited and restored
    // values both update the axis and the curve.
    m_settings->declare({
        Setting::integer(QStringLiteral("min_freq"), QStringLiteral("Min:"), QStringLiteral("min_freq"), 10,
                         kMaxFreq, DEFAULT_MIN_FREQ, hz, 10)
            .applies([this](int f) { set_min_freq(f); }),
        Setting::integer(QStringLiteral("max_freq"), QStringLiteral("Max:"), QStringLiteral("max_freq"), 10,
                         kMaxFreq, DEFAULT_MAX_FREQ, hz, 10)
            .applies([this](int f) { set_max_freq(f); }),
        Setting::integer(QStringLiteral("duration"), QStringLiteral("Duration:"), QStringLiteral("duration"),
                         5, 600, DEFAULT_DURATION, QStringLiteral(" s"))
            .applies([this](int s) { set_duration(s); }),
        Setting::real(QStringLiteral("min_db"), QStringLiteral("Min Amplitude:"), QStringLiteral("min_db"),
                      -100.0, 0.0, PitchTracker::DEFAULT_MIN_DB, 2, QStringLiteral(" dB"))
            .applies([this](double db) { set_min_db(db); }),
    });
    // Applying the defaults once here leaves the axes and the curve consistent before any data
    // arrives.
    set_frequency_range();
    set_duration(DEFAULT_DURATION);
}

PitchTrackerWidget::~PitchTrackerWidget() = default;

QDialog* PitchTrackerWidget::settings_dialog() const {
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

void PitchTrackerWidget::set_buffer(audio::AudioBuffer* buffer) {
    m_buffer = buffer;
    // A null buffer switches back to the placeholder. Either way the tracker restarts at that
    // buffer's current write offset, dropping samples it has not yet analysed.
    m_tracker.set_input_buffer(buffer ? &buffer->ringbuffer : &m_placeholder);
}

// The block itself is unused because the tracker reads the shared ring buffer directly.
void PitchTrackerWidget::handle_new_data(const Array2D& /*block*/) {
    if (!m_tracker.update())
        return;
    update_curve();
    m_view_model->set_pitch(m_tracker.get_latest_estimate());
}

std::string PitchTrackerWidget::export_csv() const {
    CsvWriter csv({"time_s", "pitch_hz"});
    // This uses measured_estimates rather than get_estimates, so the rows start at the first
    // analysed frame instead of padding with zeros.
    const std::span<const double> pitches = m_tracker.measured_estimates(m_duration);
    const double hop_s = m_tracker.hop_seconds();
    const auto last = static_cast<std::int64_t>(pitches.size()) - 1;
    for (std::int64_t i = 0; i <= last; ++i) {
        // Times count back from the newest row. With a hop of 4096 samples at 48000 Hz and three
        // estimates, the rows read -0.171, -0.085 and 0 s.
        csv << static_cast<double>(i - last) * hop_s;
        const double pitch = pitches[static_cast<std::size_t>(i)];
        if (std::isnan(pitch))
            csv.empty();
        else
            csv << pitch;
        csv.end_row();
    }
    return csv.text();
}

docks::ExportInfo PitchTrackerWidget::export_info() const {
    return {
        {QStringLiteral("view"), QStringLiteral("Pitch Tracker")},
        {QStringLiteral("pitch"),
         QStringLiteral("estimated fundamental frequency of channel 1; empty where a frame "
                        "gave none or its level was below the threshold")},
        {QStringLiteral("level_reference"), QStringLiteral("dB FS")},
        {QStringLiteral("fft_size"), m_tracker.fft_size()},
        {QStringLiteral("window"), QStringLiteral("Hann")},
        {QStringLiteral("frame_step_s"), m_tracker.hop_seconds()},
        {QStringLiteral("threshold_db"), m_tracker.min_db()},
        {QStringLiteral("duration_s"), m_duration},
    };
}

void PitchTrackerWidget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

void PitchTrackerWidget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
}

void PitchTrackerWidget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
}

void PitchTrackerWidget::set_min_freq(int freq) {
    m_min_freq = freq;
    set_frequency_range();
}

void PitchTrackerWidget::set_max_freq(int freq) {
    m_max_freq = freq;
    set_frequency_range();
}

void PitchTrackerWidget::set_frequency_range() {
    // Bounds entered the wrong way round mean the same range, as in the FFT
    // Spectrum: the lower one is the bottom of the axis.
    const int lower = std::min(m_min_freq, m_max_freq);
    const int higher = std::max(m_min_freq, m_max_freq);
    m_view_model->vertical_axis()->setRange(lower, higher);
    m_vertical_transform.setRange(lower, higher);
    update_curve();
}

void PitchTrackerWidget::set_duration(int seconds) {
    m_duration = seconds;
    // The axis runs from -seconds to 0, with the newest estimate at the right edge.
    m_view_model->horizontal_axis()->setRange(-seconds, 0.0);
    update_curve();
}

void PitchTrackerWidget::set_min_db(double min_db) {
    // Only frames analysed from now on use the new threshold; estimates already in the history
    // keep the old one.
    m_tracker.set_min_db(min_db);
}

void PitchTrackerWidget::update_curve() {
    std::vector<double> y = m_tracker.get_estimates(m_duration);
    // The transform maps an empty range (min = max) to 0, the bottom edge,
    // where a hand-written ratio of logarithms would divide by zero. A
    // missing estimate (NaN) takes the octave scale's floor, far below.
    m_vertical_transform.toScreen(y, y);
    for (double& v : y)
        v = std::clamp(1.0 - v, 0.0, 1.0);

    // The x fractions are rebuilt only when the point count changes, as after a duration change.
    // For example, 352 points give steps of 1/351.
    if (m_x.size() != y.size()) {
        m_x.resize(y.size());
        // The max with 1 keeps a single point from dividing by zero.
        const double last = static_cast<double>(std::max<std::size_t>(1, y.size() - 1));
        for (std::size_t i = 0; i < m_x.size(); ++i)
            m_x[i] = static_cast<double>(i) / last;
    }
    m_curve->setData(m_x, std::move(y));
}

}  // namespace veltrane::views
