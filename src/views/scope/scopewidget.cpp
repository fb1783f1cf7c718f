/*
 * Draws a triggered oscilloscope trace of up to two channels. On each block, handle_new_data looks
 * at the latest 2w samples and finds the first rising crossing of two thirds of channel 1's peak.
 * It records only where the samples to show lie in the ring buffer (m_trigger). canvasUpdate later
 * reads those samples back, converts them to curve data and keeps a copy in m_shown for CSV
 * export. When the next block would overwrite the recorded samples before a draw, handle_new_data
 * draws at once.
 */
#include "views/scope/scopewidget.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "audio/audiobuffer.h"
#include "core/constants.h"
#include "core/csvwriter.h"
#include "plotting/curve.h"
#include "plotting/scopedata.h"
#include "scales/linearscale.h"
#include "views/common/viewsettings.h"

namespace veltrane::views {

Scope_Widget::Scope_Widget(QObject* parent)
    : docks::AudioWidget(parent), m_view_model(new plotting::Scope_Data(this)) {
    plotting::Axis* vertical = m_view_model->vertical_axis();
    vertical->setName(QStringLiteral("Signal"));
    vertical->setScale(scales::Linear);
    vertical->setTrackerFormatter([](double v) { return QString::asprintf("%#.3g", v); });

    plotting::Axis* horizontal = m_view_model->horizontal_axis();
    horizontal->setName(QStringLiteral("Time (ms)"));
    horizontal->setScale(scales::Linear);
    horizontal->setTrackerFormatter([](double v) { return QString::asprintf("%#.3g ms", v); });

    m_view_model->setShowLegend(true);
    m_view_model->setShowColorAxis(false);

    // Both curves belong to the model, so they live exactly as long as it.
    m_curve1 = new plotting::Curve(m_view_model);
    m_curve1->setName(QStringLiteral("Ch1"));
    m_curve2 = new plotting::Curve(m_view_model);
    m_curve2->setName(QStringLiteral("Ch2"));
    // Only Ch1 is plotted at first; set_channel_count adds or removes Ch2 as the input's channel
    // count changes.
    m_view_model->add_plot_item(m_curve1);

    m_settings = new ViewSettings(QStringLiteral("Scope settings"), nullptr, this);
    m_settings->declare({
        Setting::real(QStringLiteral("timeRange"), QStringLiteral("Time range:"),
                      QStringLiteral("doubleSpinBox_timerange"), kMinTimerange, kMaxTimerange,
                      DEFAULT_TIMERANGE, 1, QStringLiteral(" ms"))
            .applies([this](double ms) { set_timerange(ms); }),
    });
    set_timerange(DEFAULT_TIMERANGE);
}

Scope_Widget::~Scope_Widget() = default;

QDialog* Scope_Widget::settings_dialog() const {
    return m_settings->dialog(qobject_cast<QWidget*>(parent()));
}

QObject* Scope_Widget::view_model() {
    return m_view_model;
}

plotting::Scope_Data* Scope_Widget::scope_data() const {
    return m_view_model;
}

void Scope_Widget::set_buffer(audio::AudioBuffer* buffer) {
    m_buffer = buffer;
    // A pending trigger holds offsets into the old buffer, so it is dropped.
    m_trigger.reset();
}

void Scope_Widget::set_timerange(double timerange) {
    // NaN is rejected because std::clamp would pass it through unchanged; finite values outside
    // the limits are pinned to them.
    if (std::isnan(timerange))
        return;
    m_timerange = std::clamp(timerange, kMinTimerange, kMaxTimerange);
    // The axis is centred on the trigger, so 20 ms spans -10 to 10.
    m_view_model->horizontal_axis()->setRange(-m_timerange / 2, m_timerange / 2);
}

void Scope_Widget::settings_called(bool /*checked*/) {
    m_settings->show_dialog(qobject_cast<QWidget*>(parent()));
}

void Scope_Widget::saveState(SettingsStore& settings) {
    m_settings->save(settings);
}

void Scope_Widget::restoreState(const SettingsStore& settings) {
    m_settings->restore(settings);
}

std::string Scope_Widget::export_csv() const {
    // The columns follow whether Ch2 is currently plotted, and a missing ch2 sample is written as
    // NaN.
    const bool two = m_view_model->plotItems().contains(m_curve2);
    CsvWriter csv = two ? CsvWriter{"time_ms", "ch1", "ch2"} : CsvWriter{"time_ms", "ch1"};
    for (std::size_t k = 0; k < m_shown[0].size(); ++k) {
        // This is the time of sample k relative to m_shown_zero, the sample just before the
        // crossing, in ms.
        csv << 1000.0 * (static_cast<double>(k) - static_cast<double>(m_shown_zero)) / SAMPLING_RATE
            << m_shown[0][k];
        if (two)
            csv << (k < m_shown[1].size() ? m_shown[1][k] : std::numeric_limits<double>::quiet_NaN());
        csv.end_row();
    }
    return csv.text();
}

docks::ExportInfo Scope_Widget::export_info() const {
    return {
        {QStringLiteral("view"), QStringLiteral("Scope")},
        {QStringLiteral("samples"), QStringLiteral("captured samples as they arrived, full scale = 1")},
        {QStringLiteral("time_range_ms"), m_timerange},
        {QStringLiteral("trigger"),
         QStringLiteral("time_ms 0 is the last sample below two thirds of channel 1's peak "
                        "before it rises through it")},
    };
}

void Scope_Widget::set_channel_count(bool two_channels) {
    const bool shown = m_view_model->plotItems().contains(m_curve2);
    if (two_channels && !shown)
        m_view_model->add_plot_item(m_curve2);
    else if (!two_channels && shown)
        m_view_model->remove_plot_item(m_curve2);
}

void Scope_Widget::handle_new_data(const Array2D& block) {
    if (!m_buffer)
        return;

    // For example, 20 ms at 48000 Hz gives w = 960 and h = 480.
    const auto w = static_cast<std::int64_t>(m_timerange * 0.001 * SAMPLING_RATE);
    const std::int64_t h = w / 2;
    // With fewer than two samples there is no pair to test for a crossing.
    if (w < 2)
        return;

    // Of these 2w frames only the middle w, starting at h, is searched. This guarantees h frames
    // on either side of any crossing found.
    const BlockView frames = m_buffer->data(2 * w);
    if (frames.rows() == 0)
        return;
    if (m_trigger) {
        const audio::RingBuffer& history = m_buffer->ringbuffer;
        if (m_trigger->channels != frames.rows())
            // A new channel layout dropped the history, and the frames with it.
            m_trigger.reset();
        else if (history.offset() + static_cast<std::int64_t>(block.cols()) - m_trigger->first >
                 history.buffer_length())
            // No tick since (the window is hidden) and the next block
            // overwrites them: drawn now rather than lost.
            draw_trigger();
    }
    const bool two_channels = frames.rows() > 1;
    // Before the trigger search, so the legend follows the input at once.
    set_channel_count(two_channels);

    const std::span<const double> window =
        frames.row(0).subspan(static_cast<std::size_t>(h), static_cast<std::size_t>(w));
    // The window is never empty here because w is at least 2.
    const double peak = *std::max_element(window.begin(), window.end());
    // A waveform that never rises above zero has no edge worth locking to.
    if (!(peak > 0.0))
        return;
    // For example, a peak of 0.9 gives a level of 0.6.
    const double level = peak * 2.0 / 3.0;

    std::int64_t trigger = -1;
    for (std::int64_t i = 0; i + 1 < w; ++i) {
        // A rising edge is a sample below the level followed by one at or above it, and only the
        // first such pair counts.
        if (window[i] < level && window[i + 1] >= level) {
            trigger = i;
            break;
        }
    }
    if (trigger < 0)
        return;

    // The crossing sits at trigger + h of the 2w frames; show h frames
    // either side of it, the one just before the crossing at t = 0.
    m_trigger = Trigger{m_buffer->ringbuffer.offset() - 2 * w + trigger, static_cast<std::size_t>(2 * h),
                        static_cast<std::size_t>(h), frames.rows(), m_timerange};
}

void Scope_Widget::canvasUpdate() {
    draw_trigger();
}

void Scope_Widget::draw_trigger() {
    if (!m_trigger || !m_buffer)
        return;
    // The trigger is copied and cleared before drawing, so each one is drawn at most once.
    const Trigger t = *m_trigger;
    m_trigger.reset();
    audio::RingBuffer& history = m_buffer->ringbuffer;
    // Nothing is drawn when the channel layout changed or the samples have been overwritten since
    // the trigger was found.
    if (history.channels() != t.channels || history.offset() - t.first > history.buffer_length())
        return;
    const BlockView frames = history.data_indexed(t.first + static_cast<std::int64_t>(t.count),
                                                  static_cast<std::int64_t>(t.count));

    // The x positions are rebuilt on a change of count or time range. Sample k = zero lands at
    // 0.5, the centre, and a sample 10 ms earlier in a 20 ms range lands at 0.
    if (m_x.size() != t.count || m_x_timerange != t.timerange) {
        m_x.resize(t.count);
        for (std::size_t k = 0; k < t.count; ++k) {
            const double time = (static_cast<double>(k) - static_cast<double>(t.zero)) / SAMPLING_RATE;
            m_x[k] = (1000.0 * time + t.timerange / 2) / t.timerange;
        }
        m_x_timerange = t.timerange;
    }

    // Only two curves exist, so any further channels are not drawn.
    const std::size_t channels = std::min<std::size_t>(t.channels, 2);
    for (std::size_t c = 0; c < channels; ++c) {
        const std::span<const double> src = frames.row(c);
        m_next_x[c].assign(m_x.begin(), m_x.end());
        m_next_y[c].resize(t.count);
        for (std::size_t k = 0; k < t.count; ++k)
            m_next_y[c][k] = 1.0 - (src[k] + 1.0) / 2.0;
        curve(static_cast<int>(c))->swapData(m_next_x[c], m_next_y[c]);
        m_shown[c].assign(src.begin(), src.end());
    }
    m_shown_zero = t.zero;
}

}  // namespace veltrane::views
