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
#include "views/scope/scopesettingsdialog.h"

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
    m_view_model->add_plot_item(m_curve1);

    m_settings_dialog = new Scope_Settings_Dialog(qobject_cast<QWidget*>(parent), this);
    set_timerange(DEFAULT_TIMERANGE);
}

Scope_Widget::~Scope_Widget() {
    // The dialog belongs to the main window, which outlives many scopes: one
    // left behind per widget switch would pile up.
    delete m_settings_dialog.data();
}

QObject* Scope_Widget::view_model() {
    return m_view_model;
}

plotting::Scope_Data* Scope_Widget::scope_data() const {
    return m_view_model;
}

void Scope_Widget::set_buffer(audio::AudioBuffer* buffer) {
    m_buffer = buffer;
}

void Scope_Widget::set_timerange(double timerange) {
    if (std::isnan(timerange))
        return;
    m_timerange = std::clamp(timerange, kMinTimerange, kMaxTimerange);
    m_view_model->horizontal_axis()->setRange(-m_timerange / 2, m_timerange / 2);
}

void Scope_Widget::settings_called(bool /*checked*/) {
    if (!m_settings_dialog)
        return;
    m_settings_dialog->show();
    m_settings_dialog->raise();
    m_settings_dialog->activateWindow();
}

void Scope_Widget::saveState(SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->saveState(settings);
}

void Scope_Widget::restoreState(const SettingsStore& settings) {
    if (m_settings_dialog)
        m_settings_dialog->restoreState(settings);
}

std::string Scope_Widget::export_csv() const {
    const bool two = m_view_model->plotItems().contains(m_curve2);
    CsvWriter csv = two ? CsvWriter{"time_ms", "ch1", "ch2"} : CsvWriter{"time_ms", "ch1"};
    for (std::size_t k = 0; k < m_shown[0].size(); ++k) {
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

void Scope_Widget::handle_new_data(const Array2D& /*block*/) {
    if (!m_buffer)
        return;

    const auto w = static_cast<std::int64_t>(m_timerange * 0.001 * SAMPLING_RATE);
    const std::int64_t h = w / 2;
    if (w < 2)
        return;

    const BlockView frames = m_buffer->data(2 * w);
    if (frames.rows() == 0)
        return;
    const bool two_channels = frames.rows() > 1;
    // Before the trigger search, so the legend follows the input at once.
    set_channel_count(two_channels);

    const std::span<const double> window =
        frames.row(0).subspan(static_cast<std::size_t>(h), static_cast<std::size_t>(w));
    const double peak = *std::max_element(window.begin(), window.end());
    // A waveform that never rises above zero has no edge worth locking to.
    if (!(peak > 0.0))
        return;
    const double level = peak * 2.0 / 3.0;

    std::int64_t trigger = -1;
    for (std::int64_t i = 0; i + 1 < w; ++i) {
        if (window[i] < level && window[i + 1] >= level) {
            trigger = i;
            break;
        }
    }
    if (trigger < 0)
        return;

    // The crossing sits at trigger + h of the 2w frames; show h frames
    // either side of it, the one just before the crossing at t = 0.
    const auto count = static_cast<std::size_t>(2 * h);
    const auto first = static_cast<std::size_t>(trigger);

    if (m_x.size() != count || m_x_timerange != m_timerange) {
        m_x.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            const double t = (static_cast<double>(k) - static_cast<double>(h)) / SAMPLING_RATE;
            m_x[k] = (1000.0 * t + m_timerange / 2) / m_timerange;
        }
        m_x_timerange = m_timerange;
    }

    auto vertical = [&](std::size_t channel) {
        const std::span<const double> src = frames.row(channel).subspan(first, count);
        std::vector<double> y(count);
        for (std::size_t k = 0; k < count; ++k)
            y[k] = 1.0 - (src[k] + 1.0) / 2.0;
        return y;
    };

    m_curve1->setData(m_x, vertical(0));
    if (two_channels)
        m_curve2->setData(m_x, vertical(1));
    for (std::size_t channel = 0; channel < (two_channels ? 2u : 1u); ++channel) {
        const std::span<const double> src = frames.row(channel).subspan(first, count);
        m_shown[channel].assign(src.begin(), src.end());
    }
    m_shown_zero = static_cast<std::size_t>(h);
}

}  // namespace veltrane::views
