#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "docks/audiowidget.h"
#include "plotting/scopedata.h"

class QDialog;

namespace veltrane::plotting {
class Curve;
class Scope_Data;
}  // namespace veltrane::plotting

namespace veltrane::views {

class ViewSettings;

// Oscilloscope: on every block it reads the last 2w frames of the shared
// history and finds the first rising crossing of two thirds of the first
// channel's peak; on the display tick it shows the w frames centred on the
// latest crossing found, one or two channels.
// Thread contract: GUI thread only.
class Scope_Widget : public docks::AudioWidget {
    Q_OBJECT
public:
    // The display tick's period sets the scope's default span.
    static constexpr double SMOOTH_DISPLAY_TIMER_PERIOD_MS = 25.0;
    static constexpr double DEFAULT_TIMERANGE = 2 * SMOOTH_DISPLAY_TIMER_PERIOD_MS;
    static constexpr double kMinTimerange = 0.1;
    static constexpr double kMaxTimerange = 1000.0;

    explicit Scope_Widget(QObject* parent);
    ~Scope_Widget() override;

    QObject* view_model() override;
    plotting::Scope_Data* scope_data() const;
    QString qml_file_name() const override { return QStringLiteral("Scope.qml"); }
    void set_buffer(audio::AudioBuffer* buffer) override;

    // time_ms,ch1[,ch2]: the samples the traces on screen show.
    bool exports_data() const override { return true; }
    std::string export_csv() const override;
    docks::ExportInfo export_info() const override;

    void saveState(SettingsStore& settings) override;
    void restoreState(const SettingsStore& settings) override;

    double timerange() const { return m_timerange; }
    // The time range, which applies at once.
    ViewSettings& settings() const { return *m_settings; }
    QDialog* settings_dialog() const;
    plotting::Curve* curve(int index) const { return index == 0 ? m_curve1 : m_curve2; }

public slots:
    void handle_new_data(const veltrane::Array2D& block) override;
    void canvasUpdate() override;
    void settings_called(bool checked) override;
    // Milliseconds; held within 0.1 ... 1000 (the dialog's range).
    void set_timerange(double timerange);

private:
    // The frames to show, found on a block and drawn on the next tick.
    struct Trigger {
        std::int64_t first = 0;  // absolute index in the history
        std::size_t count = 0;
        std::size_t zero = 0;  // the frame at t = 0 among them
        std::size_t channels = 0;
        double timerange = 0.0;
    };

    void set_channel_count(bool two_channels);
    // Builds the traces of the latest crossing found, if any, from the
    // history, into the arrays the curves handed back.
    void draw_trigger();

    audio::AudioBuffer* m_buffer = nullptr;
    // Owned by the Store when there is one; else by this widget.
    plotting::Scope_Data* m_view_model;  // a child: lives as long as the widget
    plotting::Curve* m_curve1 = nullptr;
    plotting::Curve* m_curve2 = nullptr;
    double m_timerange = DEFAULT_TIMERANGE;
    ViewSettings* m_settings;  // a child

    // The latest crossing not yet drawn.
    std::optional<Trigger> m_trigger;
    // Horizontal fractions for the current span, reused while it holds.
    std::vector<double> m_x;
    double m_x_timerange = 0.0;
    // Each curve's next arrays: after a swap, its previous ones, so a tick
    // refills storage instead of allocating.
    std::vector<double> m_next_x[2];
    std::vector<double> m_next_y[2];
    // The samples on screen, per channel, and the index of t = 0 among them.
    std::vector<double> m_shown[2];
    std::size_t m_shown_zero = 0;
};

}  // namespace veltrane::views
